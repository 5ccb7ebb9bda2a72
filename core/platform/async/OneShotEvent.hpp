#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

namespace quillmark {

// An event that happens once. Any thread may set it; coroutines on any executor await it and
// resume on their own executor, each exactly once. A wait that begins after the event happened
// returns at once. The event belongs to no execution context, so it may be set or destroyed on
// any thread at any time, as long as the executors of its waiters still exist.
class OneShotEvent {
public:
    OneShotEvent();
    ~OneShotEvent();
    OneShotEvent(const OneShotEvent&) = delete;
    OneShotEvent& operator=(const OneShotEvent&) = delete;

    void set();
    bool isSet() const;

    // Waits until the event has happened; the waiting task's cancellation does not end it.
    boost::asio::awaitable<void> wait();
    // Waits until the event has happened, or throws CancellationError when the waiting task is
    // cancelled first (or already was).
    boost::asio::awaitable<void> cancellableWait();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quillmark
