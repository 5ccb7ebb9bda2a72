/*
 * Checks the coroutine runtime: tasks and their handles, cancellation, calls onto actors, and real
 * and virtual clocks. Most tests spawn a task, drive the context until it reaches a known point,
 * then cancel it, finish it or destroy the actor beneath it. The outcome is read by awaiting the
 * handle, which returns the value or throws what ended the task. Flags shared with an actor or a
 * second thread are mostly atomic; plain ones rely on both sides running on the test's thread. Two
 * tests repeat a race many times to check that a waiter resumes exactly once.
 */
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
    // The work guard keeps run from returning while nothing is queued, so the thread stays ready
    // for later work.
    OtherThread() : m_work(m_context.get_executor()), m_thread([this] { m_context.run(); }) {}
    // Stopping drops handlers that have not run yet instead of finishing them. The join must come
    // before the members are destroyed, as the thread is still inside the context until then.
    ~OtherThread() {
        m_work.reset();
        m_context.stop();
        m_thread.join();
    }
    Executor executor() { return m_context.get_executor(); }
    std::thread::id id() const { return m_thread.get_id(); }

private:
    // The order of these members matters: the thread is built last because it uses the context at
    // once, and the context is built first because the guard refers to it.
    asio::io_context m_context;
    asio::executor_work_guard<asio::io_context::executor_type> m_work;
    std::thread m_thread;
};

class AsyncRuntime : public ::testing::Test {
protected:
    // Runs nothing by itself: tasks spawned here advance while the test drives it, on the test's
    // own thread. That is why many flags below need no atomics.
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
    // Cancelling before the body has started would test another case, so the test first waits for
    // the task to reach its sleep.
    ASSERT_TRUE(runUntil(context, [&] { return sleeping; }));
    task.cancel();
    ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); }));
    // One from the sleep that was interrupted and one from the later sleep that never began.
    EXPECT_EQ(cancellations, 2);
    // The body caught both sleeps' errors, so what value throws here comes from the final
    // checkCancellation.
    EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<void> { co_await task.value(); }),
                 CancellationError);
}

TEST_F(AsyncRuntime, shortSleepsFinish) {
    const auto slept = runTask(context, [&]() -> asio::awaitable<bool> {
        // Zero and negative durations must come back as normal sleeps, without hanging or counting
        // as cancellation.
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
    // Finishes the task before anyone awaits it, so the awaits below find a stored result.
    ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); }));
    auto failing = spawnTask(context.get_executor(), []() -> asio::awaitable<int> {
        throw std::runtime_error("broken");
        // Never reached, but it makes the lambda a coroutine; without it the exception would leave
        // the call itself instead of ending up in the task.
        co_return 0;
    });

    const auto outcome = runTask(context, [&]() -> asio::awaitable<std::string> {
        std::string first = co_await task.value();
        // Taking the value does not use it up: the same handle is read twice here and once more
        // from the other thread.
        std::string second = co_await task.value();
        // A waiter on another executor resumes there.
        const auto [fromElsewhere, thread] = co_await callOn(
            other.executor(), [&]() -> asio::awaitable<std::pair<std::string, std::thread::id>> {
                std::string value = co_await task.value();
                co_return std::pair{value, std::this_thread::get_id()};
            });
        EXPECT_EQ(thread, other.id());
        // wait returns normally even though the task failed; value is what throws the stored
        // exception.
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
    // Needs no atomic: it is written by the task on the test's context and read by the test on the
    // same thread.
    std::thread::id resumedOn;
    auto task = spawnTask(context.get_executor(), [&]() -> asio::awaitable<void> {
        try {
            co_await callOn(actor.executor(), [&]() -> asio::awaitable<void> {
                sleepingOnActor = true;
                try {
                    co_await clock.sleepFor(1h);
                } catch (const CancellationError&) {
                    sleepEndedOnActor = true;
                    // Thrown on, so that the error also crosses back through callOn to the calling
                    // task.
                    throw;
                }
            });
        } catch (const CancellationError&) {
            resumedOn = std::this_thread::get_id();
            throw;
        }
    });
    ASSERT_TRUE(runUntil(context, [&] { return sleepingOnActor.load(); }));
    // The handle belongs to the outer task, yet the cancellation has to reach the sleep inside the
    // call on the actor's thread.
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
            // Takes the cancellation and swallows it, so the task goes on to make its call while
            // already cancelled.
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
            // An exception thrown on the actor is caught by the caller on its own thread, as if
            // the call had been local.
            co_await callOn(actor.executor(), []() -> asio::awaitable<void> {
                throw std::logic_error("from the actor");
                co_return;
            });
        } catch (const std::logic_error&) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            // 7 is returned from the handler alone, so it proves that the exception arrived; 0
            // would mean that callOn returned normally.
            co_return 7;
        }
        co_return 0;
    });
    EXPECT_EQ(result, 7);
}

TEST_F(AsyncRuntime, actorRunsOneStepAtATime) {
    // The callers' threads outlive the actor, which may still be handing back to them.
    OtherThread first;
    OtherThread second;
    Actor actor;
    int counter = 0; // touched only on the actor, never atomically
    constexpr int rounds = 300;
    auto increment = [&]() -> asio::awaitable<void> {
        for (int i = 0; i < rounds; ++i) {
            co_await callOn(actor.executor(), [&]() -> asio::awaitable<void> {
                const int seen = counter;
                // Invites a switch between the read and the write. If two bodies could overlap,
                // both might see 5 and both store 6, losing a count.
                std::this_thread::yield();
                counter = seen + 1;
                co_return;
            });
        }
    };
    auto a = spawnTask(first.executor(), increment);
    auto b = spawnTask(second.executor(), increment);
    // Awaiting both handles also makes reading the plain counter afterwards sound, since the last
    // increment has happened by then.
    runTask(context, [&]() -> asio::awaitable<void> {
        co_await a.value();
        co_await b.value();
    });
    // Two callers with 300 rounds each must give exactly 600.
    EXPECT_EQ(counter, 2 * rounds);
}

// Races a task's completion against its cancellation on separate threads, with the waiter on a
// third. Either may win a round, but the waiter must continue once.
TEST_F(AsyncRuntime, nothingResumesTwiceWhenCancellationMeetsCompletion) {
    OtherThread taskThread;
    OtherThread cancelThread;
    constexpr int rounds = 200;
    for (int round = 0; round < rounds; ++round) {
        std::atomic<int> resumed = 0;
        std::atomic<bool> cancelled = false;
        auto task = spawnTask(taskThread.executor(), [&]() -> asio::awaitable<int> {
            // Suspends once through the queue, which gives the cancellation a chance to arrive
            // before, during or after the last step.
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            co_return round;
        });
        // Holds its own copy of the handle, while the flag is a reference to this round's local.
        asio::post(cancelThread.executor(), [task, &cancelled] {
            task.cancel();
            cancelled = true;
        });
        auto waiter = spawnTask(context.get_executor(), [&]() -> asio::awaitable<void> {
            try {
                // Both outcomes are accepted: the round's number if completion won,
                // CancellationError if the cancellation did.
                const int value = co_await task.value();
                EXPECT_EQ(value, round);
            } catch (const CancellationError&) {
            }
            ++resumed;
        });
        // Waiting for the flag as well keeps this round's locals alive until the cancelling
        // handler has written to it.
        ASSERT_TRUE(runUntil(context, [&] { return waiter.isFinished() && cancelled; }));
        // A second resumption would be queued by now: let the cancellation land on the task's
        // thread, then run whatever reached the waiter's context before counting.
        std::atomic<bool> settled = false;
        // The context runs handlers in the order they were posted on its single thread, so this
        // one runs after what the cancellation had already queued there.
        asio::post(taskThread.executor(), [&] { settled = true; });
        ASSERT_TRUE(runUntil(context, [&] { return settled.load(); }));
        // Runs what is ready and returns without blocking, so a stray resumption would be counted
        // now.
        context.poll();
        EXPECT_EQ(resumed, 1);
        EXPECT_TRUE(task.isFinished());
    }
}

TEST_F(AsyncRuntime, virtualClockWakesSleepersInOrderAndOnlyWhenDue) {
    VirtualClock virtualClock;
    const Date start = virtualClock.now();
    std::vector<std::pair<int, Date>> woke;
    // The name and duration are captured by value, because these parameters are gone by the time
    // the coroutine runs.
    auto sleeper = [&](int name, Clock::Duration duration) {
        return spawnTask(context.get_executor(), [&, name, duration]() -> asio::awaitable<void> {
            co_await virtualClock.sleepFor(duration);
            woke.emplace_back(name, virtualClock.now());
        });
    };
    auto thirty = sleeper(30, 30s);
    auto one = sleeper(1, 1s);
    auto four = sleeper(4, 4s);
    // A sleep counts from the moment it is registered, so the clock must not move until all three
    // are in.
    ASSERT_TRUE(runUntil(context, [&] { return virtualClock.sleeperCount() == 3; }));
    // One millisecond short of the earliest deadline, so nobody may wake.
    virtualClock.advance(999ms);
    context.poll();
    EXPECT_TRUE(woke.empty());
    // Brings the total to 4.999 s, past the deadlines at 1 s and 4 s but not 30 s. Both sleepers
    // wake from this one step, in order of deadline and not of spawning.
    virtualClock.advance(4s);
    ASSERT_TRUE(runUntil(context, [&] { return woke.size() == 2; }));
    EXPECT_EQ(woke[0].first, 1);
    EXPECT_EQ(woke[1].first, 4);
    EXPECT_EQ(woke[1].second, start + 4999ms);

    thirty.cancel();
    ASSERT_TRUE(runUntil(context, [&] { return thirty.isFinished(); }));
    // A cancelled sleeper leaves the clock at once; it does not stay until its deadline.
    EXPECT_EQ(virtualClock.sleeperCount(), 0u);
    EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<void> { co_await thirty.value(); }),
                 CancellationError);
    // The record keeps requests in the order they were made, including the one that was cancelled.
    EXPECT_EQ(virtualClock.requestedSleeps(), (std::vector<Clock::Duration>{30s, 1s, 4s}));
}

TEST_F(AsyncRuntime, virtualClockAdvancingOnSleep) {
    // In this mode a sleep moves the clock itself, so the loop below ends without anyone calling
    // advance.
    VirtualClock virtualClock(VirtualClock::Advance::onSleep);
    const Date start = virtualClock.now();
    runTask(context, [&]() -> asio::awaitable<void> {
        for (const auto wait : {1s, 2s, 4s, 8s, 16s, 30s, 30s}) {
            co_await virtualClock.sleepFor(wait);
        }
    });
    // 1 + 2 + 4 + 8 + 16 + 30 + 30 = 91 seconds.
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
        // The sleeper must be registered before the race starts, or the advance could find nothing
        // to wake.
        ASSERT_TRUE(runUntil(context, [&] { return virtualClock.sleeperCount() == 1; }));
        std::atomic<bool> advanced = false;
        // The wake comes from the other thread while the cancel below comes from the test's, so
        // the two can meet at the same sleeper.
        asio::post(advancer.executor(), [&] {
            virtualClock.advance(1s);
            advanced = true;
        });
        task.cancel();
        ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); }));
        // Once the advance has woken what it found, a second resumption would be queued here.
        ASSERT_TRUE(runUntil(context, [&] { return advanced.load(); }));
        context.poll();
        EXPECT_EQ(resumed, 1);
    }
}

TEST_F(AsyncRuntime, aTaskCancelledBeforeItsFirstStepStillRunsAndSeesIt) {
    // Cancelled before its first step has run, from another thread or from a handler on its own
    // context that runs first: the body begins cancelled rather than never, and the task ends with
    // CancellationError.
    for (const bool fromItsContext : {false, true}) {
        bool ran = false;
        bool sawCancellation = false;
        // Declared before it is assigned so that the posted handler can refer to it. The handler
        // does not run until the context is driven, by which time the handle is set.
        TaskHandle<void> task;
        if (fromItsContext) {
            // Posted before the task is spawned, so it sits ahead of the task's first step in the
            // queue.
            asio::post(context, [&] { task.cancel(); });
        }
        task = spawnTask(context.get_executor(), [&]() -> asio::awaitable<void> {
            ran = true;
            sawCancellation = co_await isCancelled();
            co_await checkCancellation();
        });
        if (!fromItsContext) {
            // The join completes the cancellation before the context has run anything.
            std::thread([&] { task.cancel(); }).join();
        }
        ASSERT_TRUE(runUntil(context, [&] { return task.isFinished(); }));
        EXPECT_TRUE(ran) << fromItsContext;
        EXPECT_TRUE(sawCancellation) << fromItsContext;
        EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<void> { co_await task.value(); }),
                     CancellationError);
    }
}

// What outlives an actor, and what an actor's death does to the work tied to it. Each case was a
// use-after-free, a hang or an abort before; ASan runs these.

TEST_F(AsyncRuntime, executorsAndFinishedHandlesOutliveTheirContext) {
    Executor kept;
    TaskHandle<int> finishedOnActor;
    {
        Actor actor;
        kept = actor.executor();
        finishedOnActor = spawnTask(actor.executor(), []() -> asio::awaitable<int> { co_return 1; });
        // The task must end by itself before the actor goes, or the actor's destruction would
        // cancel it and there would be no value to read.
        ASSERT_TRUE(runUntil(context, [&] { return finishedOnActor.isFinished(); }));
    }
    TaskHandle<int> finishedOnContext;
    {
        asio::io_context gone;
        finishedOnContext = spawnTask(gone.get_executor(), []() -> asio::awaitable<int> { co_return 2; });
        ASSERT_TRUE(runUntil(gone, [&] { return finishedOnContext.isFinished(); }));
    }
    // A finished task holds nothing of where it ran: cancelling it does nothing.
    for (const auto& task : {finishedOnActor, finishedOnContext}) {
        task.cancel();
    }
    const int sum = runTask(context, [&]() -> asio::awaitable<int> {
        const int first = co_await finishedOnActor.value();
        const int second = co_await finishedOnContext.value();
        co_return first + second;
    });
    EXPECT_EQ(sum, 3);
    // Dropping the handles and the executor must also work after the contexts they came from are
    // gone.
    finishedOnActor = {};
    finishedOnContext = {};
    kept = Executor();

    // An empty handle is no task.
    const TaskHandle<int> empty;
    // An empty handle counts as finished, so waiting on it returns at once and cancelling it does
    // nothing, but asking for its value is a logic error.
    EXPECT_FALSE(empty.valid());
    EXPECT_TRUE(empty.isFinished());
    empty.cancel();
    runTask(context, [&]() -> asio::awaitable<void> { co_await empty.wait(); });
    EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<int> { co_return co_await empty.value(); }),
                 std::logic_error);
}

TEST_F(AsyncRuntime, workSentToAnActorThatIsGoneEndsCancelledWithoutRunning) {
    Executor gone;
    {
        Actor actor;
        gone = actor.executor();
    }
    bool ran = false;
    auto task = spawnTask(gone, [&]() -> asio::awaitable<void> {
        ran = true;
        co_return;
    });
    // Already finished when spawnTask returns: no context has been driven in between.
    EXPECT_TRUE(task.isFinished());
    EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<void> { co_await task.value(); }),
                 CancellationError);
    EXPECT_THROW(runTask(context,
                         [&]() -> asio::awaitable<int> {
                             // A call to the dead actor gives its caller CancellationError instead
                             // of leaving it waiting for an answer.
                             co_return co_await callOn(gone, [&]() -> asio::awaitable<int> {
                                 ran = true;
                                 co_return 1;
                             });
                         }),
                 CancellationError);
    EXPECT_FALSE(ran);
}

TEST_F(AsyncRuntime, destroyingAnActorEndsItsTasksBeforeItReturns) {
    auto actor = std::make_unique<Actor>();
    std::atomic<int> sleeping = 0;
    std::atomic<int> ended = 0;
    const auto sleeper = [&]() -> asio::awaitable<void> {
        ++sleeping;
        try {
            co_await clock.sleepFor(1h);
        } catch (const CancellationError&) {
            ++ended;
            throw;
        }
    };
    auto first = spawnTask(actor->executor(), sleeper);
    auto second = spawnTask(actor->executor(), sleeper);
    // A busy one, cancelled between two of its steps.
    std::atomic<bool> busy = false;
    // Has no end of its own; the check at the top of each turn is its one way out. The post lets
    // other work on the actor run between turns.
    auto spinning = spawnTask(actor->executor(), [&]() -> asio::awaitable<void> {
        for (;;) {
            busy = true;
            co_await checkCancellation();
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        }
    });
    // A waiter elsewhere resumes once the task has ended.
    bool waited = false;
    auto waiter = spawnTask(context.get_executor(), [&]() -> asio::awaitable<void> {
        co_await first.wait();
        waited = true;
    });
    ASSERT_TRUE(runUntil(context, [&] { return sleeping == 2 && busy; }));
    // Blocks until the actor's tasks have ended, which is why the checks below read their state
    // directly, without driving anything first.
    actor.reset();
    // Counts the two sleepers; the spinning task ends without touching this counter.
    EXPECT_EQ(ended, 2);
    for (const auto& task : {first, second, spinning}) {
        EXPECT_TRUE(task.isFinished());
        EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<void> { co_await task.value(); }),
                     CancellationError);
    }
    // The waiter lives on the test's context, so its resumption still needs that context to be
    // driven.
    ASSERT_TRUE(runUntil(context, [&] { return waiter.isFinished(); }));
    EXPECT_TRUE(waited);
}

// cancellableWait gives up when the waiting task is cancelled, whereas wait holds on until the
// awaited task ends. Neither one cancels the awaited task.
TEST_F(AsyncRuntime, aWaiterChoosesWhetherItsOwnCancellationEndsTheWait) {
    Actor actor;
    auto sleeping =
        spawnTask(actor.executor(), [&]() -> asio::awaitable<void> { co_await clock.sleepFor(1h); });
    int waiting = 0;
    auto cancellable = spawnTask(context.get_executor(), [&]() -> asio::awaitable<void> {
        ++waiting;
        co_await sleeping.cancellableWait();
    });
    bool patientResumed = false;
    auto patient = spawnTask(context.get_executor(), [&]() -> asio::awaitable<void> {
        ++waiting;
        co_await sleeping.wait();
        patientResumed = true;
    });
    ASSERT_TRUE(runUntil(context, [&] { return waiting == 2; }));
    cancellable.cancel();
    patient.cancel();
    ASSERT_TRUE(runUntil(context, [&] { return cancellable.isFinished(); }));
    EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<void> { co_await cancellable.value(); }),
                 CancellationError);
    // Cancelling the waiters has left the task they were waiting for asleep.
    EXPECT_FALSE(sleeping.isFinished());
    // The patient waiter stays until the task has ended.
    context.poll();
    EXPECT_FALSE(patient.isFinished());
    // The patient waiter was cancelled long ago; what releases it is the end of the task it waits
    // for.
    sleeping.cancel();
    ASSERT_TRUE(runUntil(context, [&] { return patient.isFinished(); }));
    // wait returned normally in spite of that cancellation, so the line after it ran.
    EXPECT_TRUE(patientResumed);
    EXPECT_TRUE(sleeping.isFinished());
}

TEST_F(AsyncRuntime, aCallerBlockedInCallOnGetsCancellationErrorWhenTheActorDies) {
    auto actor = std::make_unique<Actor>();
    std::atomic<bool> called = false;
    std::atomic<bool> callEnded = false;
    // Taken as a copy, because the caller's coroutine must not reach through the pointer that is
    // reset below.
    const Executor target = actor->executor();
    auto caller = spawnTask(context.get_executor(), [&]() -> asio::awaitable<int> {
        co_return co_await callOn(target, [&]() -> asio::awaitable<int> {
            called = true;
            try {
                co_await clock.sleepFor(1h);
            } catch (const CancellationError&) {
                callEnded = true;
                throw;
            }
            co_return 1;
        });
    });
    ASSERT_TRUE(runUntil(context, [&] { return called.load(); }));
    actor.reset();
    // Readable straight after the reset, since the actor waits for the call's body to end. The
    // caller itself resumes on the test's context and has to be driven there.
    EXPECT_TRUE(callEnded);
    ASSERT_TRUE(runUntil(context, [&] { return caller.isFinished(); }));
    EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<int> { co_return co_await caller.value(); }),
                 CancellationError);
}

TEST_F(AsyncRuntime, theActorsLastOwnerReleasedOnTheActorDoesNotAbort) {
    // The owner dies on its actor as its task ends; the actor cannot wait for its other task
    // there, so that one ends on its own.
    struct Owner {
        Actor actor;
        std::atomic<std::thread::id>* destroyedOn = nullptr;
        // The body of a destructor runs before the members are destroyed, so the thread is
        // recorded before the actor starts to shut down.
        ~Owner() { *destroyedOn = std::this_thread::get_id(); }
    };
    // A default id stands for no thread, which lets the checks below tell whether the destructor
    // has run at all.
    std::atomic<std::thread::id> destroyedOn;
    auto owner = std::make_shared<Owner>();
    owner->destroyedOn = &destroyedOn;
    std::atomic<bool> otherStarted = false;
    auto other = spawnTask(owner->actor.executor(), [&]() -> asio::awaitable<void> {
        otherStarted = true;
        co_await clock.sleepFor(1h);
    });
    // The other task must be asleep on the actor before the owner goes, so that the shutdown has
    // live work to deal with.
    ASSERT_TRUE(runUntil(context, [&] { return otherStarted.load(); }));
    // The capture is a second owner that lives with the task. The sleep leaves the test time to
    // drop its own reference first.
    auto holder = spawnTask(owner->actor.executor(),
                            [&, owner]() -> asio::awaitable<void> { co_await clock.sleepFor(10ms); });
    // From here the task's copy is the last one, so the owner dies on the actor's thread when the
    // task lets go of it.
    owner.reset();
    ASSERT_TRUE(runUntil(context, [&] { return holder.isFinished(); }));
    // Released on the actor, before the task counted as finished.
    EXPECT_NE(destroyedOn.load(), std::thread::id());
    EXPECT_NE(destroyedOn.load(), std::this_thread::get_id());
    // Nobody cancels this task by hand; the shutdown of the actor is what cuts its one-hour sleep
    // short.
    ASSERT_TRUE(runUntil(context, [&] { return other.isFinished(); }));
    EXPECT_THROW(runTask(context, [&]() -> asio::awaitable<void> { co_await other.value(); }),
                 CancellationError);
}

} // namespace
} // namespace quillmark
