#pragma once

#include "platform/async/Executor.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>

namespace quillmark {

// An event that happens once. Any thread may set it; coroutines on any executor await it and
// resume on their own executor, each exactly once. A wait that begins after the event happened
// returns at once.
class OneShotEvent {
public:
    // The executor's context runs the event's internal timer; waiters need not run there.
    explicit OneShotEvent(const Executor& executor);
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
