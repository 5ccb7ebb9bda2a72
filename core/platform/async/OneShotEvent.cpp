/*
 * Lets coroutines suspend until some thread reports that a thing has happened. Each wait is
 * wrapped as an Asio operation whose handler is stored in a shared state, and set() empties that
 * list and posts every handler to its own executor. One mutex guards the flag and the list, so a
 * wait either sees the flag or is in the list when set() takes it. A cancelled wait is removed by
 * its id and completed with operation_aborted, which cancellableWait() turns into
 * CancellationError.
 */
#include "platform/async/OneShotEvent.hpp"

#include "platform/async/Cancellation.hpp"
#include "platform/async/CancellationError.hpp"
#include "platform/async/Executor.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace quillmark {

namespace asio = boost::asio;

namespace {

class PendingWait {
public:
    virtual ~PendingWait() = default;
    // Posts the waiter's resumption to its own executor.
    virtual void complete(boost::system::error_code error) = 0;
};

template <class Handler> class PendingWaitFor final : public PendingWait {
public:
    explicit PendingWaitFor(Handler handler)
        : m_handler(std::move(handler)),
          // Counts as work of the waiter's executor until it has resumed, as an Asio operation does.
          m_executor(asio::prefer(asio::get_associated_executor(m_handler),
                                  asio::execution::outstanding_work.tracked)) {}

    // May be called only once, since it moves the handler and the executor out. Both set() and
    // abandon() ensure this by first taking the waiter out of the list under the mutex, so only
    // one of them can get it.
    void complete(boost::system::error_code error) override {
        // The tracked executor travels with the resumption and is released on its own executor:
        // released here, on the setting thread, it could touch a context the resumed waiter has
        // already destroyed.
        const Executor target = asio::prefer(m_executor, asio::execution::outstanding_work.untracked);
        asio::post(target, [handler = std::move(m_handler), work = std::move(m_executor), error]() mutable {
            std::move(handler)(error);
        });
    }

private:
    Handler m_handler;
    Executor m_executor;
};

} // namespace

struct OneShotEvent::State : std::enable_shared_from_this<State> {
    template <class Token> auto asyncWait(bool cancellable, Token&& token) {
        return asio::async_initiate<Token, void(boost::system::error_code)>(
            [self = shared_from_this(), cancellable](auto handler) {
                // Read before the handler is moved into the waiter below.
                auto slot = asio::get_associated_cancellation_slot(handler);
                auto waiter = std::make_unique<PendingWaitFor<decltype(handler)>>(std::move(handler));
                std::unique_lock lock(self->mutex);
                // Tested under the mutex that set() holds while it changes the flag and takes the
                // list; otherwise an event set between the test and the insertion would leave this
                // waiter suspended for good.
                if (self->happened) {
                    lock.unlock();
                    waiter->complete({});
                    return;
                }
                // An id stays valid while positions in the list shift. With waiters 0, 1 and 2,
                // abandoning 1 moves waiter 2 from index 2 to index 1, yet a search for id 2 still
                // finds it.
                const std::uint64_t id = self->nextWaiter++;
                if (cancellable && slot.is_connected()) {
                    // Runs on the waiter's executor; a late call, after the event, finds nothing.
                    slot.assign([weak = std::weak_ptr<State>(self), id](asio::cancellation_type_t) {
                        if (const auto state = weak.lock()) {
                            state->abandon(id);
                        }
                    });
                }
                self->waiters.emplace_back(id, std::move(waiter));
            },
            token);
    }

    void abandon(std::uint64_t id) {
        std::unique_ptr<PendingWait> waiter;
        {
            std::lock_guard lock(mutex);
            for (auto it = waiters.begin(); it != waiters.end(); ++it) {
                if (it->first == id) {
                    waiter = std::move(it->second);
                    waiters.erase(it);
                    break;
                }
            }
        }
        if (waiter) {
            waiter->complete(asio::error::operation_aborted);
        }
    }

    void set() {
        std::vector<std::pair<std::uint64_t, std::unique_ptr<PendingWait>>> woken;
        {
            std::lock_guard lock(mutex);
            if (happened) {
                return;
            }
            happened = true;
            woken.swap(waiters);
        }
        // Only the local list is used from here on: a resumed waiter may destroy the event, and
        // this state with it, before the loop ends.
        for (auto& [id, waiter] : woken) {
            waiter->complete({});
        }
    }

    bool isSet() {
        std::lock_guard lock(mutex);
        return happened;
    }

    std::mutex mutex;
    bool happened = false;
    std::uint64_t nextWaiter = 0;
    std::vector<std::pair<std::uint64_t, std::unique_ptr<PendingWait>>> waiters;
};

OneShotEvent::OneShotEvent() : m_state(std::make_shared<State>()) {}

OneShotEvent::~OneShotEvent() = default;

void OneShotEvent::set() {
    m_state->set();
}

bool OneShotEvent::isSet() const {
    return m_state->isSet();
}

asio::awaitable<void> OneShotEvent::wait() {
    // Waiters keep the state alive, so the event may be destroyed while they wait.
    const auto state = m_state;
    // Stays empty: without a cancellation handler, only set() completes this wait.
    boost::system::error_code ignored;
    co_await state->asyncWait(false, asio::redirect_error(asio::use_awaitable, ignored));
}

asio::awaitable<void> OneShotEvent::cancellableWait() {
    const auto state = m_state;
    // A signal emitted before the slot handler is assigned is not repeated for it, so an earlier
    // cancellation must be caught here or the wait would miss it.
    co_await checkCancellation();
    boost::system::error_code error;
    co_await state->asyncWait(true, asio::redirect_error(asio::use_awaitable, error));
    // Set only when abandon() got to the waiter first. If set() took it first, the wait succeeds
    // even though a cancellation follows.
    if (error) {
        throw CancellationError();
    }
}

} // namespace quillmark
