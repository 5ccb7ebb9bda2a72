#pragma once

// The shared state of one task (see TaskHandle.hpp); internal to the runtime.

#include "platform/async/Executor.hpp"
#include "platform/async/OneShotEvent.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace quillmark::detail {

class ActorLife;

class TaskCore {
public:
    explicit TaskCore(Executor taskExecutor) : m_executor(std::move(taskExecutor)) {}

    // Asks the task to stop, from any thread; nothing once it has ended.
    static void cancel(const std::shared_ptr<TaskCore>& core);

    // Records the outcome and wakes the waiters; on the task's executor, or on the spawning
    // thread for a task that never started. The executor is dropped here: a finished task keeps
    // nothing of the context it ran on.
    void finish(std::exception_ptr error);

    bool isFinished() const { return finished.isSet(); }

    // Read only after `finished` is set.
    std::exception_ptr error() const { return m_error; }

    OneShotEvent finished;
    // Emitted only on the task's executor.
    boost::asio::cancellation_signal signal;

    // On the task's executor: emits the signal unless the task has ended, and remembers the
    // request for a task whose body has not begun.
    void cancelHere();
    // On the task's executor, as its body begins: a cancellation asked for earlier takes effect.
    void beginHere(bool startCancelled);

    // The actor the task is enrolled with, set and cleared by it (Actor.cpp).
    std::shared_ptr<ActorLife> actor;

private:
    mutable std::mutex m_mutex;
    Executor m_executor; // empty once ended
    bool m_ended = false;
    bool m_begun = false;
    bool m_cancelRequested = false;
    std::exception_ptr m_error;
};

// Starts body() on the executor as a task. On an actor's executor the task is enrolled with the
// actor, which cancels it when it is destroyed; on the executor of an actor that is gone, the task
// ends at once with CancellationError and the body never runs. startCancelled: the task begins
// cancelled (a call made by a task that already was).
std::shared_ptr<TaskCore> startTask(const Executor& executor,
                                    std::function<boost::asio::awaitable<void>()> body, bool startCancelled);

// Both in Actor.cpp. enrollWithActor is false when the task's executor belongs to an actor that is
// gone; withdrawFromActor runs as the task ends, after its waiters have been woken.
bool enrollWithActor(const std::shared_ptr<TaskCore>& core, const Executor& executor);
void withdrawFromActor(TaskCore& core);

} // namespace quillmark::detail
