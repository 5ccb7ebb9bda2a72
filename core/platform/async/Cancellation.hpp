#pragma once

// Cancellation checks for the current task. Tasks and actor calls made with spawnTask() and
// callOn() do not throw at every co_await once cancelled; a task sees its cancellation through
// these checks and through the cancellable waits (Clock::sleepFor, HTTP requests), which all throw
// CancellationError. Cancellation is sticky: once a task is cancelled, every later check and every
// later cancellable wait of that task throws at once.

#include <boost/asio/awaitable.hpp>
#include <functional>

namespace quillmark {

// Whether the current task has been cancelled.
boost::asio::awaitable<bool> isCancelled();

// Throws CancellationError when the current task has been cancelled.
boost::asio::awaitable<void> checkCancellation();

namespace detail {
// Awaits the body of a task or call; an Asio operation that ended as aborted (cancelled) ends it
// with CancellationError instead.
boost::asio::awaitable<void>
awaitReportingCancellation(const std::function<boost::asio::awaitable<void>()>& body);
} // namespace detail

} // namespace quillmark
