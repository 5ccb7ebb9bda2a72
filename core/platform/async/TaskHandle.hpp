#pragma once

// Tasks: coroutines started on an executor, with a handle that cancels them and awaits their end.
//
//     TaskHandle<int> task = spawnTask(executor, [&]() -> boost::asio::awaitable<int> { ... });
//     task.cancel();                 // from any thread
//     co_await task.wait();          // until it has finished, whatever the outcome
//     int result = co_await task.value();  // its result, or its error rethrown
//
// Cancelling emits the task's cancellation signal on the task's executor. The task sees it through
// checkCancellation() and the cancellable waits, which throw CancellationError (see
// Cancellation.hpp), and through any Asio operation it is awaiting at that moment (which then fails
// with operation_aborted; a task that ends with that error counts as cancelled too). The task's
// executor must run one handler at a time (an io_context run by one thread, a strand, the main
// thread).
//
// Two faults of g++ 12 in coroutines, both seen on this machine:
// - a co_await in the condition of an if, while or switch crashes: await into a local first;
// - a temporary made inside a co_await operand by braces (T{...}) or a lambda whose captures own
//   something (a shared_ptr, a string) is destroyed twice: name it first and pass std::move(name).

#include "platform/async/Executor.hpp"

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillmark {

namespace detail {

class TaskCore;
std::shared_ptr<TaskCore> startTask(const Executor& executor,
                                    std::function<boost::asio::awaitable<void>()> body);
void cancelTask(const std::shared_ptr<TaskCore>& core);
bool isTaskFinished(const TaskCore& core);
boost::asio::awaitable<void> waitForTask(std::shared_ptr<TaskCore> core);
std::exception_ptr taskError(const TaskCore& core);

} // namespace detail

template <class T> class TaskHandle {
public:
    // Asks the task to stop; it ends at its next cancellation check or cancellable wait. Any
    // thread, any number of times; no effect once the task has finished.
    void cancel() const { detail::cancelTask(m_core); }

    bool isFinished() const { return detail::isTaskFinished(*m_core); }

    // Waits until the task has finished. The waiting task's own cancellation does not end the
    // wait: cancel the awaited task to make it end.
    boost::asio::awaitable<void> wait() const { return detail::waitForTask(m_core); }

    // Waits until the task has finished; returns its result or rethrows its error
    // (CancellationError when it ended by cancellation). May be awaited any number of times.
    boost::asio::awaitable<T> value() const {
        const auto core = m_core;
        const auto result = m_result;
        co_await detail::waitForTask(core);
        if (const auto error = detail::taskError(*core)) {
            std::rethrow_exception(error);
        }
        if constexpr (!std::is_void_v<T>) {
            co_return **result;
        }
    }

private:
    using Storage = std::optional<std::conditional_t<std::is_void_v<T>, char, T>>;

    TaskHandle(std::shared_ptr<detail::TaskCore> core, std::shared_ptr<Storage> result)
        : m_core(std::move(core)), m_result(std::move(result)) {}

    template <class F> friend auto spawnTask(const Executor& executor, F function);

    std::shared_ptr<detail::TaskCore> m_core;
    std::shared_ptr<Storage> m_result;
};

// Starts function() (a coroutine returning awaitable<T>) as a task on the executor. The function
// object is kept alive until the task has finished, so a coroutine lambda may capture by value.
template <class F> auto spawnTask(const Executor& executor, F function) {
    using T = typename std::invoke_result_t<F&>::value_type;
    using Handle = TaskHandle<T>;
    auto result = std::make_shared<typename Handle::Storage>();
    auto body = [function = std::make_shared<F>(std::move(function)),
                 result]() -> boost::asio::awaitable<void> {
        if constexpr (std::is_void_v<T>) {
            co_await (*function)();
        } else {
            result->emplace(co_await (*function)());
        }
    };
    return Handle(detail::startTask(executor, std::move(body)), std::move(result));
}

} // namespace quillmark
