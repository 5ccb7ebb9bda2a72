#include "platform/async/TaskHandle.hpp"

#include "platform/async/Cancellation.hpp"
#include "platform/async/OneShotEvent.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/this_coro.hpp>

namespace quillmark::detail {

namespace asio = boost::asio;

class TaskCore {
public:
    explicit TaskCore(const Executor& taskExecutor) : executor(taskExecutor) {}

    Executor executor;
    // Emitted, and `ended` read and written, only on the task's executor.
    asio::cancellation_signal signal;
    bool ended = false;
    // Written before `finished` is set, read after.
    std::exception_ptr error;
    OneShotEvent finished;
};

std::shared_ptr<TaskCore> startTask(const Executor& executor, std::function<asio::awaitable<void>()> body) {
    auto core = std::make_shared<TaskCore>(executor);
    asio::co_spawn(
        executor,
        [body = std::move(body)]() -> asio::awaitable<void> {
            // Cancellation is observed at the checks and cancellable waits, not at every co_await.
            co_await asio::this_coro::throw_if_cancelled(false);
            co_await awaitReportingCancellation(body);
        },
        asio::bind_cancellation_slot(core->signal.slot(), [core](std::exception_ptr error) {
            core->error = std::move(error);
            core->ended = true;
            core->finished.set();
        }));
    return core;
}

void cancelTask(const std::shared_ptr<TaskCore>& core) {
    asio::dispatch(core->executor, [core] {
        if (!core->ended) {
            core->signal.emit(asio::cancellation_type::terminal);
        }
    });
}

bool isTaskFinished(const TaskCore& core) {
    return core.finished.isSet();
}

asio::awaitable<void> waitForTask(std::shared_ptr<TaskCore> core) {
    co_await core->finished.wait();
}

std::exception_ptr taskError(const TaskCore& core) {
    return core.error;
}

} // namespace quillmark::detail
