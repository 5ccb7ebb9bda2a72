#pragma once

// Driving coroutines from a test's own io_context.

#include "platform/async/TaskHandle.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace quillmark::testing {

// Runs the context's handlers until the condition holds; false when it still does not after the
// time-out.
bool runUntil(boost::asio::io_context& context, const std::function<bool()>& condition,
              std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Runs function() as a task on the context until it has finished; returns its result or rethrows
// its error. Throws std::runtime_error when it does not finish within the time-out (after
// cancelling it).
template <class F>
auto runTask(boost::asio::io_context& context, F function,
             std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    using T = typename std::invoke_result_t<F&>::value_type;
    const auto task = spawnTask(context.get_executor(), std::move(function));
    if (!runUntil(
            context, [&] { return task.isFinished(); }, timeout)) {
        // Stop it before the test's locals it may use are gone.
        task.cancel();
        runUntil(
            context, [&] { return task.isFinished(); }, std::chrono::seconds(5));
        throw std::runtime_error("The task did not finish in time.");
    }
    // The result is taken by a coroutine of its own, so T need not be default-constructible.
    std::exception_ptr error;
    bool done = false;
    auto finish = [&](std::exception_ptr e) {
        error = e;
        done = true;
    };
    if constexpr (std::is_void_v<T>) {
        boost::asio::co_spawn(context, task.value(), finish);
        runUntil(context, [&] { return done; });
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> result;
        boost::asio::co_spawn(
            context, [&]() -> boost::asio::awaitable<void> { result.emplace(co_await task.value()); },
            finish);
        runUntil(context, [&] { return done; });
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*result);
    }
}

} // namespace quillmark::testing
