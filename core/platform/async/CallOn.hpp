#pragma once

// Calling into an actor (or onto the main thread) and back:
//
//     int n = co_await callOn(actor.executor(), [&]() -> boost::asio::awaitable<int> { ... });
//
// The coroutine runs on the target executor as a task of its own; the caller resumes on its own
// executor once it has finished, with its result or its exception. The call belongs to the calling
// task: cancelling the caller cancels the call (and a caller already cancelled makes the call start
// cancelled), so a sleep inside it ends with CancellationError. The caller's own cancellation does
// not abandon the call: the caller resumes only after the call has ended. A call into an actor
// that is destroyed meanwhile is cancelled the same way; a call into an actor that is gone throws
// CancellationError without running.

#include "platform/async/Executor.hpp"

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <type_traits>

namespace quillmark {

namespace detail {
boost::asio::awaitable<void> callOnErased(Executor target,
                                          std::function<boost::asio::awaitable<void>()> body);
} // namespace detail

template <class F>
boost::asio::awaitable<typename std::invoke_result_t<F&>::value_type> callOn(Executor target, F function) {
    using T = typename std::invoke_result_t<F&>::value_type;
    // The bodies are named: g++ 12 may destroy a temporary made inside a co_await operand twice.
    if constexpr (std::is_void_v<T>) {
        std::function<boost::asio::awaitable<void>()> body = [&function]() -> boost::asio::awaitable<void> {
            co_await function();
        };
        co_await detail::callOnErased(std::move(target), std::move(body));
    } else {
        std::optional<T> result;
        std::function<boost::asio::awaitable<void>()> body = [&function,
                                                              &result]() -> boost::asio::awaitable<void> {
            result.emplace(co_await function());
        };
        co_await detail::callOnErased(std::move(target), std::move(body));
        co_return std::move(*result);
    }
}

} // namespace quillmark
