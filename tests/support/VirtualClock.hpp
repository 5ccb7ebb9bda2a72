#pragma once

#include "platform/async/Clock.hpp"

#include <memory>
#include <vector>

namespace quillmark::testing {

// A clock whose time moves only when told, so schedules of minutes run in milliseconds.
//
// Advance::manually: a sleep waits until advance() has moved the time to its end; sleepers wake
// earliest first, each on its own executor. Advance::onSleep: every sleep moves the time forward
// by its own duration at once (waking any earlier sleepers) and returns after yielding once.
// Either way a cancelled sleep throws CancellationError and every requested duration is recorded.
class VirtualClock final : public Clock {
public:
    enum class Advance { manually, onSleep };

    explicit VirtualClock(Advance advance = Advance::manually, Date start = defaultStart());
    ~VirtualClock() override;

    Date now() const override;
    boost::asio::awaitable<void> sleepFor(Duration duration) const override;

    void advance(Duration duration);
    // Sleeps now waiting (Advance::manually).
    std::size_t sleeperCount() const;
    // Every duration a sleep was asked for, in order (zero and negative ones included).
    std::vector<Duration> requestedSleeps() const;

    // 2023-11-14 22:13:20 UTC.
    static Date defaultStart();

private:
    struct State;
    std::shared_ptr<State> m_state;
    Advance m_advance;
};

} // namespace quillmark::testing
