#include "platform/async/OneShotEvent.hpp"

#include "platform/async/Cancellation.hpp"
#include "platform/async/CancellationError.hpp"

#include <boost/asio/append.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>

namespace quillmark {

namespace asio = boost::asio;

// The waiters are waits on a timer that never expires; setting the event cancels them. Every
// access to the timer happens under the mutex, so a wait can never slip in between the check of
// the flag and the cancellation.
struct OneShotEvent::State {
    explicit State(const Executor& executor) : timer(executor, asio::steady_timer::time_point::max()) {}

    template <class Token> auto asyncWait(Token&& token) {
        return asio::async_initiate<Token, void(boost::system::error_code)>(
            [this](auto handler) {
                std::lock_guard lock(mutex);
                if (happened) {
                    // Straight to the waiter's executor: the timer's context need not be running.
                    const auto executor = asio::get_associated_executor(handler, timer.get_executor());
                    asio::post(executor, asio::append(std::move(handler), boost::system::error_code()));
                } else {
                    timer.async_wait(std::move(handler));
                }
            },
            token);
    }

    bool isSet() {
        std::lock_guard lock(mutex);
        return happened;
    }

    std::mutex mutex;
    bool happened = false;
    asio::steady_timer timer;
};

OneShotEvent::OneShotEvent(const Executor& executor) : m_state(std::make_shared<State>(executor)) {}

OneShotEvent::~OneShotEvent() = default;

void OneShotEvent::set() {
    std::lock_guard lock(m_state->mutex);
    if (!m_state->happened) {
        m_state->happened = true;
        m_state->timer.cancel();
    }
}

bool OneShotEvent::isSet() const { return m_state->isSet(); }

asio::awaitable<void> OneShotEvent::wait() {
    // Waiters keep the state alive, so the event may be destroyed while they wait.
    const auto state = m_state;
    while (!state->isSet()) {
        boost::system::error_code ignored;
        co_await state->asyncWait(
            asio::bind_cancellation_slot(asio::cancellation_slot(), asio::redirect_error(asio::use_awaitable, ignored)));
    }
}

asio::awaitable<void> OneShotEvent::cancellableWait() {
    const auto state = m_state;
    co_await checkCancellation();
    if (state->isSet()) {
        co_return;
    }
    boost::system::error_code ignored;
    co_await state->asyncWait(asio::redirect_error(asio::use_awaitable, ignored));
    if (!state->isSet()) {
        throw CancellationError();
    }
}

} // namespace quillmark
