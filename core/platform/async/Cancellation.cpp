/*
 * Reads the cancellation state Asio keeps for the running coroutine and turns it, or an
 * operation_aborted error that escapes a task's body, into the one exception type
 * CancellationError.
 */
#include "platform/async/Cancellation.hpp"

#include "platform/async/CancellationError.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

namespace quillmark {

boost::asio::awaitable<bool> isCancelled() {
    const auto state = co_await boost::asio::this_coro::cancellation_state;
    // A request of one kind is enough, be it terminal, partial or total.
    co_return state.cancelled() != boost::asio::cancellation_type::none;
}

boost::asio::awaitable<void> checkCancellation() {
    // g++ 12 miscompiles a co_await inside the condition of an if, while or switch.
    const bool cancelled = co_await isCancelled();
    if (cancelled) {
        throw CancellationError();
    }
}

boost::asio::awaitable<void>
detail::awaitReportingCancellation(const std::function<boost::asio::awaitable<void>()>& body) {
    try {
        co_await body();
    } catch (const boost::system::system_error& error) {
        if (error.code() == boost::asio::error::operation_aborted) {
            throw CancellationError();
        }
        // Other system errors pass through with their own type and code.
        throw;
    }
}

} // namespace quillmark
