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
// executor must run one handler at a time (an io_context run by one thread, a strand, an actor,
// the main thread).
//
// A task on an actor belongs to it: destroying the actor cancels the task (see Actor.hpp), and a
// task spawned on the executor of an actor that is gone ends at once with CancellationError
// without running. The function is destroyed on the task's executor as the task ends, before any
// waiter resumes; a finished task keeps nothing of its executor, so its handle may outlive the
// executor's context.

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
                                    std::function<boost::asio::awaitable<void>()> body, bool startCancelled);
void cancelTask(const std::shared_ptr<TaskCore>& core);
bool isTaskFinished(const TaskCore& core);
boost::asio::awaitable<void> waitForTask(std::shared_ptr<TaskCore> core);
boost::asio::awaitable<void> waitForTaskCancellably(std::shared_ptr<TaskCore> core);
std::exception_ptr taskError(const TaskCore& core);
[[noreturn]] void throwEmptyTaskHandle();

} // namespace detail

template <class T> class TaskHandle {
public:
    // An empty handle: no task. It counts as finished, cancel() does nothing, wait() returns at
    // once and value() throws std::logic_error.
    TaskHandle() = default;

    // Whether the handle refers to a task.
    bool valid() const { return m_core != nullptr; }

    // Asks the task to stop; it ends at its next cancellation check or cancellable wait. Any
    // thread, any number of times; no effect once the task has finished.
    void cancel() const {
        if (m_core) {
            detail::cancelTask(m_core);
        }
    }

    bool isFinished() const { return !m_core || detail::isTaskFinished(*m_core); }

    // Waits until the task has finished. The waiting task's own cancellation does not end the
    // wait (cancel the awaited task to make it end): the waiter never resumes before the task has
    // ended.
    boost::asio::awaitable<void> wait() const { return detail::waitForTask(m_core); }

    // Waits until the task has finished, or throws CancellationError as soon as the waiting task
    // is cancelled (or at once when it already was); the awaited task goes on.
    boost::asio::awaitable<void> cancellableWait() const { return detail::waitForTaskCancellably(m_core); }

    // Waits until the task has finished; returns its result or rethrows its error
    // (CancellationError when it ended by cancellation). May be awaited any number of times. Like
    // wait(), it does not end early when the waiter is cancelled.
    boost::asio::awaitable<T> value() const {
        const auto core = m_core;
        const auto result = m_result;
        if (!core) {
            detail::throwEmptyTaskHandle();
        }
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
    auto body = [function = std::make_shared<std::optional<F>>(std::move(function)),
                 result]() -> boost::asio::awaitable<void> {
        // Released on the task's executor before the task counts as finished, whatever the
        // outcome: what the function owns (even the actor's last owner) never outlives the task.
        struct Release {
            std::optional<F>& function;
            ~Release() { function.reset(); }
        };
        const Release release{*function};
        if constexpr (std::is_void_v<T>) {
            co_await (**function)();
        } else {
            result->emplace(co_await (**function)());
        }
    };
    return Handle(detail::startTask(executor, std::move(body), false), std::move(result));
}

} // namespace quillmark
