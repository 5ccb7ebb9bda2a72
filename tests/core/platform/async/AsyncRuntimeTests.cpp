#include "platform/async/Actor.hpp"
#include "platform/async/CallOn.hpp"
#include "platform/async/Cancellation.hpp"
#include "platform/async/CancellationError.hpp"
#include "platform/async/SystemClock.hpp"
#include "platform/async/TaskHandle.hpp"
#include "support/AsyncTesting.hpp"
#include "support/VirtualClock.hpp"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace quillmark {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::runTask;
using testing::runUntil;
using testing::VirtualClock;

// A second executor with a thread of its own, for waiters and callers elsewhere.
class OtherThread {
public:
    OtherThread() : m_work(m_context.get_executor()), m_thread([this] { m_context.run(); }) {}
    ~OtherThread() {
        m_work.reset();
        m_context.stop();
        m_thread.join();
    }
    Executor executor() { return m_context.get_executor(); }
    std::thread::id id() const { return m_thread.get_id(); }

private:
    asio::io_context m_context;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::thread m_thread;
};

class AsyncRuntime : public ::testing::Test {
protected:
    asio::io_context context;
    SystemClock clock;
};

TEST_F(AsyncRuntime, cancelledSleepEndsWithCancellationErrorAndStaysCancelled) {
    bool sleeping = false;
    int cancellations = 0;
    auto task = spawnTask(context.get_executor(), [&]() -> asio::awaitable<void> {
        sleeping = true;
        try {
            co_await clock.sleepFor(1h);
        } catch (const CancellationError&) {
            ++cancellations;
        }
        // Cancellation is sticky: a later sleep and a check throw at once.
        try {
            co_await clock.sleepFor(1h);
        } catch (const CancellationError&) {
            ++cancellations;
        }
        const bool cancelled = co_await isCancelled();
        EXPECT_TRUE(cancelled);
        co_await checkCancellation();
    });
    ASSERT_TRUE(runUntil(context, [&] { return sleeping; }));
    task.cancel();
    ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); }));
    EXPECT_EQ(cancellations, 2);
    EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<void> { co_await task.value(); }),
                 CancellationError);
}

TEST_F(AsyncRuntime, shortSleepsFinish) {
    const auto slept = runTask(context, [&]() -> asio::awaitable<bool> {
        co_await clock.sleepFor(0s);
        co_await clock.sleepFor(-1s);
        co_await clock.sleepFor(20ms);
        co_return !(co_await isCancelled());
    });
    EXPECT_TRUE(slept);
}

TEST_F(AsyncRuntime, taskHandleAwaitedAfterItFinishedAndFromElsewhere) {
    OtherThread other;
    auto task = spawnTask(context.get_executor(), []() -> asio::awaitable<std::string> { co_return "done"; });
    ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); }));
    auto failing = spawnTask(context.get_executor(), []() -> asio::awaitable<int> {
        throw std::runtime_error("broken");
        co_return 0;
    });

    const auto outcome = runTask(context, [&]() -> asio::awaitable<std::string> {
        std::string first = co_await task.value();
        std::string second = co_await task.value();
        // A waiter on another executor resumes there.
        const auto [fromElsewhere, thread] = co_await callOn(
            other.executor(), [&]() -> asio::awaitable<std::pair<std::string, std::thread::id>> {
                std::string value = co_await task.value();
                co_return std::pair{value, std::this_thread::get_id()};
            });
        EXPECT_EQ(thread, other.id());
        co_await failing.wait();
        EXPECT_THROW(co_await failing.value(), std::runtime_error);
        co_return first + second + fromElsewhere;
    });
    EXPECT_EQ(outcome, "donedonedone");
    EXPECT_TRUE(failing.isFinished());
}

TEST_F(AsyncRuntime, cancellingATaskThatWaitsOnAnActor) {
    Actor actor;
    std::atomic<bool> sleepingOnActor = false;
    std::atomic<bool> sleepEndedOnActor = false;
    std::thread::id resumedOn;
    auto task = spawnTask(context.get_executor(), [&]() -> asio::awaitable<void> {
        try {
            co_await callOn(actor.executor(), [&]() -> asio::awaitable<void> {
                sleepingOnActor = true;
                try {
                    co_await clock.sleepFor(1h);
                } catch (const CancellationError&) {
                    sleepEndedOnActor = true;
                    throw;
                }
            });
        } catch (const CancellationError&) {
            resumedOn = std::this_thread::get_id();
            throw;
        }
    });
    ASSERT_TRUE(runUntil(context, [&] { return sleepingOnActor.load(); }));
    task.cancel();
    ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); }));
    EXPECT_TRUE(sleepEndedOnActor);
    EXPECT_EQ(resumedOn, std::this_thread::get_id());

    // A task cancelled before it calls into the actor makes the call start cancelled.
    bool sleptOnActor = true;
    bool sleepingFirst = false;
    auto late = spawnTask(context.get_executor(), [&]() -> asio::awaitable<void> {
        sleepingFirst = true;
        try {
            co_await clock.sleepFor(1h);
        } catch (const CancellationError&) {
        }
        co_await callOn(actor.executor(), [&]() -> asio::awaitable<void> {
            sleptOnActor = !(co_await isCancelled());
            co_await clock.sleepFor(1h);
        });
    });
    ASSERT_TRUE(runUntil(context, [&] { return sleepingFirst; }));
    late.cancel();
    ASSERT_TRUE(runUntil(context, [&] { return late.isFinished(); }));
    EXPECT_FALSE(sleptOnActor);
    EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<void> { co_await late.value(); }),
                 CancellationError);
}

TEST_F(AsyncRuntime, callOnRunsOnTheActorAndResumesOnTheCaller) {
    Actor actor;
    const auto caller = std::this_thread::get_id();
    const auto result = runTask(context, [&]() -> asio::awaitable<int> {
        const auto actorThread = co_await callOn(actor.executor(), []() -> asio::awaitable<std::thread::id> {
            co_return std::this_thread::get_id();
        });
        EXPECT_NE(actorThread, caller);
        EXPECT_EQ(std::this_thread::get_id(), caller);
        try {
            co_await callOn(actor.executor(), []() -> asio::awaitable<void> {
                throw std::logic_error("from the actor");
                co_return;
            });
        } catch (const std::logic_error&) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            co_return 7;
        }
        co_return 0;
    });
    EXPECT_EQ(result, 7);
}

TEST_F(AsyncRuntime, actorRunsOneStepAtATime) {
    OtherThread first;
    OtherThread second;
    // After the threads: destroyed before their contexts, whose executors its thread still holds.
    Actor actor;
    int counter = 0; // touched only on the actor, never atomically
    constexpr int rounds = 300;
    auto increment = [&]() -> asio::awaitable<void> {
        for (int i = 0; i < rounds; ++i) {
            co_await callOn(actor.executor(), [&]() -> asio::awaitable<void> {
                const int seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
                co_return;
            });
        }
    };
    auto a = spawnTask(first.executor(), increment);
    auto b = spawnTask(second.executor(), increment);
    runTask(context, [&]() -> asio::awaitable<void> {
        co_await a.value();
        co_await b.value();
    });
    EXPECT_EQ(counter, 2 * rounds);
}

TEST_F(AsyncRuntime, nothingResumesTwiceWhenCancellationMeetsCompletion) {
    OtherThread taskThread;
    OtherThread cancelThread;
    constexpr int rounds = 200;
    for (int round = 0; round < rounds; ++round) {
        std::atomic<int> resumed = 0;
        auto task = spawnTask(taskThread.executor(), [&]() -> asio::awaitable<int> {
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            co_return round;
        });
        asio::post(cancelThread.executor(), [task] { task.cancel(); });
        runTask(context, [&]() -> asio::awaitable<void> {
            try {
                const int value = co_await task.value();
                EXPECT_EQ(value, round);
            } catch (const CancellationError&) {
            }
            ++resumed;
        });
        EXPECT_EQ(resumed, 1);
    }
}

TEST_F(AsyncRuntime, virtualClockWakesSleepersInOrderAndOnlyWhenDue) {
    VirtualClock virtualClock;
    const Date start = virtualClock.now();
    std::vector<std::pair<int, Date>> woke;
    auto sleeper = [&](int name, Clock::Duration duration) {
        return spawnTask(context.get_executor(), [&, name, duration]() -> asio::awaitable<void> {
            co_await virtualClock.sleepFor(duration);
            woke.emplace_back(name, virtualClock.now());
        });
    };
    auto thirty = sleeper(30, 30s);
    auto one = sleeper(1, 1s);
    auto four = sleeper(4, 4s);
    ASSERT_TRUE(runUntil(context, [&] { return virtualClock.sleeperCount() == 3; }));
    virtualClock.advance(999ms);
    context.poll();
    EXPECT_TRUE(woke.empty());
    virtualClock.advance(4s);
    ASSERT_TRUE(runUntil(context, [&] { return woke.size() == 2; }));
    EXPECT_EQ(woke[0].first, 1);
    EXPECT_EQ(woke[1].first, 4);
    EXPECT_EQ(woke[1].second, start + 4999ms);

    thirty.cancel();
    ASSERT_TRUE(runUntil(context, [&] { return thirty.isFinished(); }));
    EXPECT_EQ(virtualClock.sleeperCount(), 0u);
    EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<void> { co_await thirty.value(); }),
                 CancellationError);
    EXPECT_EQ(virtualClock.requestedSleeps(), (std::vector<Clock::Duration>{30s, 1s, 4s}));
}

TEST_F(AsyncRuntime, virtualClockAdvancingOnSleep) {
    VirtualClock virtualClock(VirtualClock::Advance::onSleep);
    const Date start = virtualClock.now();
    runTask(context, [&]() -> asio::awaitable<void> {
        for (const auto wait : {1s, 2s, 4s, 8s, 16s, 30s, 30s}) {
            co_await virtualClock.sleepFor(wait);
        }
    });
    EXPECT_EQ(virtualClock.now(), start + 91s);
    EXPECT_EQ(virtualClock.requestedSleeps().size(), 7u);
}

TEST_F(AsyncRuntime, virtualSleepResumesOnceWhenWakingMeetsCancellation) {
    OtherThread advancer;
    for (int round = 0; round < 200; ++round) {
        VirtualClock virtualClock;
        std::atomic<int> resumed = 0;
        auto task = spawnTask(context.get_executor(), [&]() -> asio::awaitable<void> {
            try {
                co_await virtualClock.sleepFor(1s);
            } catch (const CancellationError&) {
            }
            ++resumed;
        });
        ASSERT_TRUE(runUntil(context, [&] { return virtualClock.sleeperCount() == 1; }));
        asio::post(advancer.executor(), [&] { virtualClock.advance(1s); });
        task.cancel();
        ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); }));
        // Let the advance land before the clock goes away.
        ASSERT_TRUE(runUntil(context, [&] { return virtualClock.now() > VirtualClock::defaultStart(); }));
        context.poll();
        EXPECT_EQ(resumed, 1);
    }
}

} // namespace
} // namespace quillmark
