/*
 * Runs a coroutine body as a task and carries its cancellation and its outcome through a shared
 * TaskCore. startTask() enrolls the core with its actor and then spawns the body, and the
 * completion handler calls finish(), which stores the error before it wakes the waiters. A cancel
 * request may come from any thread, but the signal is emitted on the task's executor, where it
 * cannot race with the body.
 */
#include "platform/async/TaskHandle.hpp"

#include "platform/async/Cancellation.hpp"
#include "platform/async/CancellationError.hpp"
#include "platform/async/TaskCore.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/this_coro.hpp>
#include <stdexcept>

namespace quillmark::detail {

namespace asio = boost::asio;

void TaskCore::cancel(const std::shared_ptr<TaskCore>& core) {
    Executor executor;
    {
        std::lock_guard lock(core->m_mutex);
        if (core->m_ended) {
            return;
        }
        // Seen by a body that begins before the emission below runs.
        core->m_cancelRequested = true;
        executor = core->m_executor;
    }
    // Called without the mutex, because dispatch may run cancelHere() right here and that locks it
    // again. The captured core stays alive until then.
    asio::dispatch(executor, [core] { core->cancelHere(); });
}

void TaskCore::cancelHere() {
    {
        std::lock_guard lock(m_mutex);
        // Checked again, as the task may have ended while this call was queued.
        if (m_ended) {
            return;
        }
        m_cancelRequested = true;
        // Emitted before the body has begun, the signal would abort the task's start, and the body
        // would never run (nor see its cancellation); it is emitted as the body begins instead.
        if (!m_begun) {
            return;
        }
    }
    // Terminal is the kind that a spawned coroutine accepts by default. The lock is released first
    // because emit() runs the slot's handler inside the call.
    signal.emit(asio::cancellation_type::terminal);
}

void TaskCore::beginHere(bool startCancelled) {
    bool cancelled = startCancelled;
    {
        std::lock_guard lock(m_mutex);
        m_begun = true;
        cancelled = cancelled || m_cancelRequested;
    }
    if (cancelled) {
        signal.emit(asio::cancellation_type::terminal);
    }
}

void TaskCore::finish(std::exception_ptr error) {
    // Stored before the event is set, since waiters read it without the mutex as soon as they
    // resume.
    m_error = std::move(error);
    Executor released;
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
        released = std::move(m_executor);
        m_executor = Executor();
    }
    finished.set();
    withdrawFromActor(*this);
}

std::shared_ptr<TaskCore> startTask(const Executor& executor, std::function<asio::awaitable<void>()> body,
                                    bool startCancelled) {
    auto core = std::make_shared<TaskCore>(executor);
    if (!enrollWithActor(core, executor)) {
        core->finish(std::make_exception_ptr(CancellationError()));
        return core;
    }
    // The completion handler holds the core as well, so the signal outlives the operation
    // connected to its slot.
    asio::co_spawn(
        executor,
        [body = std::move(body), core, startCancelled]() -> asio::awaitable<void> {
            // Cancellation is observed at the checks and cancellable waits, not at every co_await.
            co_await asio::this_coro::throw_if_cancelled(false);
            // Must follow the line above: an early cancellation emitted here would otherwise make
            // the next co_await throw before the body had started.
            core->beginHere(startCancelled);
            co_await awaitReportingCancellation(body);
        },
        asio::bind_cancellation_slot(core->signal.slot(),
                                     [core](std::exception_ptr error) { core->finish(std::move(error)); }));
    return core;
}

void cancelTask(const std::shared_ptr<TaskCore>& core) {
    TaskCore::cancel(core);
}

bool isTaskFinished(const TaskCore& core) {
    return core.isFinished();
}

// Taken by value, so the coroutine's frame keeps the core alive while it is suspended.
asio::awaitable<void> waitForTask(std::shared_ptr<TaskCore> core) {
    if (core) {
        co_await core->finished.wait();
    }
}

asio::awaitable<void> waitForTaskCancellably(std::shared_ptr<TaskCore> core) {
    if (core) {
        co_await core->finished.cancellableWait();
    } else {
        co_await checkCancellation();
    }
}

std::exception_ptr taskError(const TaskCore& core) {
    return core.error();
}

void throwEmptyTaskHandle() {
    throw std::logic_error("The task handle is empty.");
}

} // namespace quillmark::detail
