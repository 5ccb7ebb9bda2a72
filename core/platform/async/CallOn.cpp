#include "platform/async/CallOn.hpp"

#include "platform/async/TaskCore.hpp"

#include <boost/asio/this_coro.hpp>
#include <memory>

namespace quillmark::detail {

namespace asio = boost::asio;

asio::awaitable<void> callOnErased(Executor target, std::function<asio::awaitable<void>()> body) {
    // The caller must not leave before the call has ended (the body refers to the caller's frame),
    // so no co_await here may throw because the caller is cancelled.
    const bool throwing = co_await asio::this_coro::throw_if_cancelled();
    co_await asio::this_coro::throw_if_cancelled(false);
    const auto state = co_await asio::this_coro::cancellation_state;
    const bool startCancelled = state.cancelled() != asio::cancellation_type::none;

    // A task on the target: it is enrolled with the target's actor, and its end wakes the caller on
    // the caller's own executor, with nothing of the caller's context kept on the target's side.
    const auto call = startTask(target, std::move(body), startCancelled);
    auto callerSlot = state.slot();
    if (callerSlot.is_connected()) {
        callerSlot.assign([call](asio::cancellation_type_t) { TaskCore::cancel(call); });
    }
    co_await call->finished.wait();
    if (callerSlot.is_connected()) {
        callerSlot.clear();
    }
    co_await asio::this_coro::throw_if_cancelled(throwing);
    if (const auto error = call->error()) {
        std::rethrow_exception(error);
    }
}

} // namespace quillmark::detail
