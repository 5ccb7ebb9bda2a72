#include "platform/async/CallOn.hpp"

#include "platform/async/Cancellation.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

namespace quillmark::detail {

namespace asio = boost::asio;

asio::awaitable<void> callOnErased(Executor target, std::function<asio::awaitable<void>()> body) {
    const auto state = co_await asio::this_coro::cancellation_state;
    const bool startCancelled = state.cancelled() != asio::cancellation_type::none;

    // The call's cancellation signal is emitted only on the target executor: the caller's
    // cancellation is carried over to it, and a caller that is already cancelled has it emitted
    // as soon as the call runs, so the call sees what the caller sees.
    const auto link = std::make_shared<asio::cancellation_signal>();
    auto callerSlot = state.slot();
    if (callerSlot.is_connected()) {
        callerSlot.assign([link, target](asio::cancellation_type_t type) {
            asio::dispatch(target, [link, type] { link->emit(type); });
        });
    }
    // Named first: g++ 12 destroys a capturing lambda twice when it is a temporary inside co_await.
    auto call = [body = std::move(body), link, startCancelled]() -> asio::awaitable<void> {
        co_await asio::this_coro::throw_if_cancelled(false);
        if (startCancelled) {
            link->emit(asio::cancellation_type::terminal);
        }
        co_await awaitReportingCancellation(body);
    };
    auto spawned = asio::co_spawn(target, std::move(call),
                                  asio::bind_cancellation_slot(link->slot(), asio::use_awaitable));
    co_await std::move(spawned);
}

} // namespace quillmark::detail
