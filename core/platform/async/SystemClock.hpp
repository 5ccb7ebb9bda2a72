#pragma once

#include "platform/async/Clock.hpp"

namespace quillmark {

// The real clocks: dates from the system clock, sleeps on CLOCK_BOOTTIME (which keeps counting
// while the computer is suspended).
class SystemClock final : public Clock {
public:
    Date now() const override;
    boost::asio::awaitable<void> sleepFor(Duration duration) const override;
};

} // namespace quillmark
