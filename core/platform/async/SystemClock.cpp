/*
 * Supplies the current date and a cancellable sleep that also counts suspended time. The sleep
 * sets a deadline on the boot-time clock, and Asio compares that clock with the deadline each time
 * its own timer wakes. The wait traits decide how long each of those timer waits may be.
 */
#include "platform/async/SystemClock.hpp"

#include "platform/async/Cancellation.hpp"
#include "platform/async/CancellationError.hpp"

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <time.h>

namespace quillmark {

namespace {

struct BoottimeClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BoottimeClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
    }
};

// Asio waits on a monotonic timer, which stops while the computer is suspended; waking at least
// once a second lets a wait that spans a suspension end on time by the boot-time clock.
struct BoottimeWaitTraits {
    static BoottimeClock::duration to_wait_duration(const BoottimeClock::duration& duration) {
        // A sleep of 2.5 s is waited for as about 1 s, 1 s and 0.5 s. If the computer is suspended
        // past the deadline, the sleep ends within about a second of resuming. A negative
        // remainder passes through unchanged and counts as expired.
        return std::min<BoottimeClock::duration>(duration, std::chrono::seconds(1));
    }
    static BoottimeClock::duration to_wait_duration(const BoottimeClock::time_point& deadline) {
        return to_wait_duration(deadline - BoottimeClock::now());
    }
};

using BoottimeTimer = boost::asio::basic_waitable_timer<BoottimeClock, BoottimeWaitTraits>;

} // namespace

Date SystemClock::now() const {
    return std::chrono::system_clock::now();
}

boost::asio::awaitable<void> SystemClock::sleepFor(Duration duration) const {
    co_await checkCancellation();
    if (duration <= Duration::zero()) {
        co_return;
    }
    BoottimeTimer timer(co_await boost::asio::this_coro::executor);
    timer.expires_after(duration);
    boost::system::error_code error;
    co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, error));
    // The timer is local and its deadline is never changed, so an aborted wait here comes from the
    // task's cancellation.
    if (error) {
        throw CancellationError();
    }
}

} // namespace quillmark
