/*
 * Keeps a virtual time and a list of waiting coroutines in one mutex-guarded state block. In
 * manual mode a sleep registers its deadline with an event and suspends; advancing the time takes
 * the due entries off the list and sets their events. In onSleep mode a sleep advances the time
 * itself and never joins the list. The lock is released before a coroutine suspends or an event is
 * set.
 */
#include "support/VirtualClock.hpp"

#include "platform/async/Cancellation.hpp"
#include "platform/async/CancellationError.hpp"
#include "platform/async/OneShotEvent.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>

namespace quillmark::testing {

namespace {

struct Sleeper {
    Date deadline;
    // Unique within one clock: breaks ties between equal deadlines and identifies the entry to
    // erase on cancellation.
    std::uint64_t order;
    std::shared_ptr<OneShotEvent> woken; // shared: the sleeper and advance() both hold it
};

} // namespace

struct VirtualClock::State {
    mutable std::mutex mutex;
    Date now;
    std::uint64_t nextOrder = 0;
    std::vector<Sleeper> sleepers;
    std::vector<Duration> requested;

    void advance(Duration duration) {
        std::vector<Sleeper> due;
        {
            std::lock_guard lock(mutex);
            now += std::chrono::duration_cast<Date::duration>(duration);
            // A deadline equal to the new time is due, so advancing by exactly a sleep's length
            // wakes it.
            const auto firstLater = std::stable_partition(
                sleepers.begin(), sleepers.end(), [&](const Sleeper& s) { return s.deadline <= now; });
            due.assign(sleepers.begin(), firstLater);
            sleepers.erase(sleepers.begin(), firstLater);
        }
        // Sleeps of 5 s, 3 s and 3 s begun at one time (orders 0, 1, 2) wake as 1, 2, 0 after an
        // advance of 5 s.
        std::sort(due.begin(), due.end(), [](const Sleeper& a, const Sleeper& b) {
            return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
        });
        for (const auto& sleeper : due) {
            sleeper.woken->set();
        }
    }
};

VirtualClock::VirtualClock(Advance advance, Date start)
    : m_state(std::make_shared<State>()), m_advance(advance) {
    m_state->now = start;
}

VirtualClock::~VirtualClock() = default;

Date VirtualClock::defaultStart() {
    return Date(std::chrono::seconds(1'700'000'000));
}

Date VirtualClock::now() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->now;
}

boost::asio::awaitable<void> VirtualClock::sleepFor(Duration duration) const {
    const auto state = m_state;
    {
        std::lock_guard lock(state->mutex);
        state->requested.push_back(duration);
    }
    co_await checkCancellation();
    // Such a sleep is recorded but neither moves the time nor joins the list.
    if (duration <= Duration::zero()) {
        co_return;
    }
    const auto executor = co_await boost::asio::this_coro::executor;
    if (m_advance == Advance::onSleep) {
        state->advance(duration);
        co_await boost::asio::post(executor, boost::asio::use_awaitable);
        co_await checkCancellation();
        co_return;
    }
    auto woken = std::make_shared<OneShotEvent>();
    std::uint64_t order = 0;
    {
        // Deadline and entry are made under one lock, so no advance can fall between reading the
        // time and registering.
        std::lock_guard lock(state->mutex);
        order = state->nextOrder++;
        state->sleepers.push_back(
            {state->now + std::chrono::duration_cast<Date::duration>(duration), order, woken});
    }
    try {
        co_await woken->cancellableWait();
    } catch (const CancellationError&) {
        // If advance() has already taken the entry, nothing matches and the list stays as it is.
        std::lock_guard lock(state->mutex);
        std::erase_if(state->sleepers, [&](const Sleeper& s) { return s.order == order; });
        throw;
    }
}

void VirtualClock::advance(Duration duration) {
    m_state->advance(duration);
}

std::size_t VirtualClock::sleeperCount() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->sleepers.size();
}

std::vector<Clock::Duration> VirtualClock::requestedSleeps() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->requested;
}

} // namespace quillmark::testing
