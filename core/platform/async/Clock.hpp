#pragma once

#include "platform/Dates.hpp"

#include <boost/asio/awaitable.hpp>
#include <chrono>

namespace quillmark {

// Time as the system sees it, injected so tests can run on a virtual clock.
class Clock {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~Clock() = default;

    // The current date.
    virtual Date now() const = 0;

    // Suspends the calling task for the duration, counting time the computer spends asleep.
    // Throws CancellationError at once when the task is (or becomes) cancelled. A duration of zero
    // or less only checks for cancellation.
    virtual boost::asio::awaitable<void> sleepFor(Duration duration) const = 0;
};

} // namespace quillmark
