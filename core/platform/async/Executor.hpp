#pragma once

#include <boost/asio/any_io_executor.hpp>

namespace quillmark {

// Where asynchronous work runs: an io_context, a strand (an actor), or the main thread's executor
// that posts into the user interface's event loop.
using Executor = boost::asio::any_io_executor;

} // namespace quillmark
