#include "app/engine/EngineHarness.hpp"

#include "intake/NotificationDatabaseReader.hpp"
#include "support/LocalForwardingEngine.hpp"

#include <deque>
#include <fstream>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace quillmark {
namespace {

using namespace std::chrono_literals;
using State = EngineSnapshot::State;
using testing::EngineHarness;
using testing::TestResponse;
using Duration = Clock::Duration;

const std::string reconnectText = "Notification Center changed its database. Reconnecting automatically…";
const std::string reauthorizeText = "Notification Center access needs to be authorized again.";
const std::string unavailableText =
    "Notification Center’s database stayed unavailable. Restart Quillmark or reauthorize access.";

// Failures a real file cannot produce on demand, in the order they are to happen: each open and
// each read of records takes the next entry of its list (nothing: it goes through to the file).
struct FailureScript {
    // next() takes no lock itself, so the reader and the factory hold this mutex around their
    // calls to it.
    std::mutex mutex;
    // With {nullopt, 5} the first open succeeds, the second fails with code 5, and the third finds
    // the list empty and succeeds again.
    std::deque<std::optional<int>> opens;
    std::deque<std::optional<int>> reads;

    // An empty list and a nullopt entry both mean "no failure", but the entry is used up by it.
    // That makes nullopt the way to place a failure later in the sequence.
    static std::optional<int> next(std::deque<std::optional<int>>& list) {
        if (list.empty()) {
            return std::nullopt;
        }
        const auto code = list.front();
        list.pop_front();
        return code;
    }
};

class ScriptedReader final : public NotificationDatabaseReader {
public:
    ScriptedReader(const std::filesystem::path& path, std::shared_ptr<FailureScript> script)
        : NotificationDatabaseReader(path), m_script(std::move(script)) {}

    // Throws the scripted code as a failed query, or else reads from the real file, so scripted
    // and genuine results can alternate within one test.
    std::vector<NotificationDatabaseRecord> records(const DatabaseCursor& after, std::int32_t limit) override {
        std::optional<int> code;
        {
            // The lock covers taking the entry and nothing more. The throw and the read of the
            // file happen after it is released.
            std::lock_guard lock(m_script->mutex);
            code = FailureScript::next(m_script->reads);
        }
        if (code) {
            throw NotificationDatabaseError(NotificationDatabaseError::Kind::queryFailed, *code, "scripted");
        }
        return NotificationDatabaseReader::records(after, limit);
    }

private:
    // Shared, not owned: a reader opened after a reconnect goes on in the list where the previous
    // reader stopped.
    std::shared_ptr<FailureScript> m_script;
};

// Builds the factory given to the engine. A scripted open failure is thrown before any reader
// exists, so it uses up an entry of opens and none of reads. The lambda holds its own reference to
// the script and can outlive the test's variable.
ForwardingEngine::ReaderFactory scriptedReaders(const std::shared_ptr<FailureScript>& script) {
    return [script](const std::filesystem::path& path) -> std::unique_ptr<NotificationDatabaseReader> {
        std::optional<int> code;
        {
            std::lock_guard lock(script->mutex);
            code = FailureScript::next(script->opens);
        }
        if (code) {
            throw NotificationDatabaseError(NotificationDatabaseError::Kind::openFailed, *code, "scripted");
        }
        return std::make_unique<ScriptedReader>(path, script);
    };
}

// Turns whole seconds into the clock's own duration type, so that a list of expected waits can be
// compared with requestedSleeps() directly.
std::vector<Duration> seconds(std::initializer_list<int> values) {
    std::vector<Duration> result;
    for (int value : values) {
        result.push_back(std::chrono::seconds(value));
    }
    return result;
}

// --- Starting and stopping -----------------------------------------------------------------

TEST(ForwardingEngineLifecycle, aStartEndsTheRunningLoopBeforeItsFreshSnapshot) {
    EngineHarness harness;
    harness.start();
    ASSERT_TRUE(harness.settle());
    harness.notify("com.example.a", "One");
    ASSERT_TRUE(harness.step());
    ASSERT_EQ(harness.last().forwardedThisSession, 1);

    // Index of the first snapshot the second start will send. If the old loop sent one more after
    // the new start began, that snapshot would sit here and the check for starting would fail.
    const std::size_t before = harness.snapshots.size();
    harness.start();
    ASSERT_TRUE(harness.settle());
    const EngineSnapshot& fresh = harness.snapshots[before];
    EXPECT_EQ(fresh.state, State::starting);
    EXPECT_EQ(fresh.forwardedThisSession, 0);
    EXPECT_EQ(fresh.lastDeliveredAt, std::nullopt);
    EXPECT_TRUE(fresh.discoveredAppIdentifiers.empty());
    EXPECT_EQ(harness.snapshots[before + 1].state, State::forwarding);
    // A running loop sleeps between cycles, so two sleepers would mean that the old loop is still
    // alive beside the new one.
    EXPECT_EQ(harness.clock->sleeperCount(), 1u) << "one loop only";
}

TEST(ForwardingEngineLifecycle, aSecondStartTakesOverFromOneStillWaitingForItsCallback) {
    EngineHarness harness;
    int firstAsked = 0;
    int secondAsked = 0;
    std::vector<std::string> order;
    // Both starts are spawned before the main executor runs, so they overlap. The name is captured
    // by copy because the parameter is gone when startWith returns, while the captured references
    // lead to variables of the test body, which waits for both tasks.
    auto startWith = [&](int& asked, std::string name) {
        return spawnTask(harness.main.get_executor(), [&harness, &asked, &order, name]() -> boost::asio::awaitable<void> {
            ForwardingEngine::StartCallback shouldStart = [&asked] {
                ++asked;
                return true;
            };
            ForwardingEngine::SnapshotCallback onSnapshot = [&harness, &order, name](EngineSnapshot snapshot) {
                order.push_back(name + ":" + std::string(rawValue(snapshot.state)));
                harness.snapshots.push_back(std::move(snapshot));
            };
            co_await harness.engine->start(harness.configuration, false, std::move(shouldStart), std::move(onSnapshot));
        });
    };
    const auto first = startWith(firstAsked, "first");
    const auto second = startWith(secondAsked, "second");
    ASSERT_TRUE(testing::runUntil(harness.main, [&] { return first.isFinished() && second.isFinished(); }));
    ASSERT_TRUE(harness.settle());
    // The first start has already sent its starting snapshot when it is overtaken, but its
    // callback must not be asked any more: a late yes would bring up a second loop.
    EXPECT_EQ(firstAsked, 0);
    EXPECT_EQ(secondAsked, 1);
    // The second start gives three entries: starting, then forwarding when the loop is up, then
    // forwarding again at the end of its first cycle.
    EXPECT_EQ(order, (std::vector<std::string>{"first:starting", "second:starting", "second:forwarding",
                                               "second:forwarding"}));
}

TEST(ForwardingEngineLifecycle, aRefusedStartSendsOneSnapshotAndRunsNoLoop) {
    EngineHarness harness;
    // The first argument asks to skip existing records, the second is the answer the start
    // callback will give, here a refusal.
    harness.start(false, false);
    // The condition never holds, so the main executor runs for the full 300 ms. A loop started
    // against the refusal would have that time to show itself.
    testing::runUntil(harness.main, [] { return false; }, 300ms);
    ASSERT_EQ(harness.snapshots.size(), 1u);
    EXPECT_EQ(harness.snapshots[0].state, State::starting);
    EXPECT_EQ(harness.clock->sleeperCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(harness.locations.deliveryDatabaseURL)) << "nothing was opened";
}

TEST(ForwardingEngineLifecycle, aStopSetsTheStateAndKeepsEverythingElse) {
    EngineHarness harness;
    harness.start();
    ASSERT_TRUE(harness.settle());
    // One success and one refusal leave a count, a waiting row and a message in the snapshot. With
    // all three set, a stop that cleared one of them would be noticed.
    harness.server.enqueue(TestResponse::json(200, "{}"));
    harness.server.enqueue(TestResponse::json(503, "{}"));
    harness.notify("com.example.a", "One");
    harness.notify("com.example.a", "Two");
    ASSERT_TRUE(harness.step());
    EngineSnapshot expected = harness.last();
    ASSERT_EQ(expected.forwardedThisSession, 1);
    ASSERT_EQ(expected.pendingCount, 1);
    ASSERT_TRUE(expected.diagnosticMessage.has_value());

    harness.stop(State::stopped);
    // The earlier snapshot with one field changed is compared as a whole, so a field added to the
    // snapshot later is covered too, provided its equality counts it.
    expected.state = State::stopped;
    EXPECT_EQ(harness.last(), expected);
    // No sleeper is left as soon as the stop is done, so the loop has ended and is not just marked
    // as stopped.
    EXPECT_EQ(harness.clock->sleeperCount(), 0u);
}

// --- Failures that end the loop ------------------------------------------------------------

TEST(ForwardingEngineLifecycle, aFolderOrFileProblemEndsTheLoopWithoutReconnecting) {
    // Each breakIt runs before the start, so the engine meets the problem while opening and has no
    // clean cycle behind it.
    struct Case {
        std::string name;
        std::function<void(EngineHarness&)> breakIt;
        State state;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"the granted folder was replaced",
         [](EngineHarness& h) {
             h.database->close();
             const auto folder = h.locations.expectedNotificationFolderURL;
             // The path exists again afterwards, but it names a different directory from the one
             // the grant was made for. Comparing paths alone would accept it.
             std::filesystem::rename(folder, folder.string() + ".old");
             std::filesystem::create_directory(folder);
         },
         State::needsPermission, "Notification access expired. Reauthorize the folder."},
        {"the database file is missing",
         [](EngineHarness& h) {
             h.database->close();
             // SQLite keeps its -wal and -shm files beside the database, so they go too. Removing
             // a file that does not exist is no error here.
             for (const char* suffix : {"", "-wal", "-shm"}) {
                 std::filesystem::remove(h.database->databasePath().string() + suffix);
             }
         },
         State::needsPermission, reauthorizeText},
        {"the grant is no grant", [](EngineHarness& h) { h.configuration.bookmarkData = {1, 2, 3}; }, State::error,
         "Forwarding stopped because of a local configuration error."},
        {"the outbox cannot be opened",
         [](EngineHarness& h) {
             // Puts a directory at the outbox's own path, with another one inside, so that SQLite
             // finds no file it could open there.
             std::filesystem::create_directories(h.locations.deliveryDatabaseURL / "in-the-way");
         },
         State::error, "Forwarding stopped because of a local configuration error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness for every row, since the breakage changes files and configuration for
        // good.
        EngineHarness harness;
        c.breakIt(harness);
        harness.start();
        EXPECT_FALSE(harness.settle());
        EXPECT_EQ(harness.last().state, c.state);
        EXPECT_EQ(harness.last().diagnosticMessage, c.message);
        // Even a single wait would mean the engine took the problem for a passing one and tried to
        // reconnect.
        EXPECT_TRUE(harness.clock->requestedSleeps().empty()) << "no reconnect";
    }
}

TEST(ForwardingEngineLifecycle, aPermissionCodeInACycleEndsTheLoopAtOnce) {
    struct Case {
        std::string name;
        std::function<void(EngineHarness&, FailureScript&)> breakIt;
    };
    const std::vector<Case> cases = {
        {"code 23 from the reader",
         [](EngineHarness&, FailureScript& script) {
             script.reads = {23};
         }},
        {"code 3 from the reader",
         [](EngineHarness&, FailureScript& script) {
             script.reads = {3};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto script = std::make_shared<FailureScript>();
        EngineHarness harness({}, scriptedReaders(script));
        harness.start();
        ASSERT_TRUE(harness.settle());
        c.breakIt(harness, *script);
        EXPECT_FALSE(harness.step());
        EXPECT_EQ(harness.last().state, State::needsPermission);
        EXPECT_EQ(harness.last().diagnosticMessage, reauthorizeText);
        EXPECT_EQ(harness.clock->requestedSleeps(), seconds({1})) << "only the pause, no reconnect wait";
    }
}

TEST(ForwardingEngineLifecycle, aFileMissingForACycleIsAReconnectAndOnlyAReopeningFindsItGone) {
    struct Case {
        std::string name;
        bool writtenAfresh;
    };
    for (const Case& c : {Case{"written afresh before the reopening", true}, Case{"still gone", false}}) {
        SCOPED_TRACE(c.name);
        EngineHarness harness;
        harness.start();
        ASSERT_TRUE(harness.settle());
        harness.database->close();
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(harness.database->databasePath().string() + suffix);
        }
        ASSERT_TRUE(harness.step());
        EXPECT_EQ(harness.last().state, State::starting);
        EXPECT_EQ(harness.last().diagnosticMessage, reconnectText);
        EXPECT_EQ(harness.clock->requestedSleeps(), seconds({1, 1}))
            << "the pause, then the first reconnect wait";

        if (c.writtenAfresh) {
            harness.database = std::make_unique<testing::NotificationDatabaseBuilder>(
                harness.locations.expectedNotificationFolderURL);
            harness.notify("com.example.a", "In the new file");
            ASSERT_TRUE(harness.step());
            EXPECT_EQ(harness.last().state, State::forwarding);
            EXPECT_EQ(harness.last().diagnosticMessage, std::nullopt);
            ASSERT_EQ(harness.server.requestCount(), 1u);
            EXPECT_NE(harness.server.requests()[0].body.find("In the new file"), std::string::npos);
        } else {
            EXPECT_FALSE(harness.step());
            EXPECT_EQ(harness.last().state, State::needsPermission);
            EXPECT_EQ(harness.last().diagnosticMessage, reauthorizeText);
        }
    }
}

// --- Reconnecting --------------------------------------------------------------------------

TEST(ForwardingEngineReconnect, waitsOneTwoFourEightSixteenThirtyThirtyThenGivesUp) {
    // Both rows must give the same waits. In the first, the initial open succeeds, its read fails,
    // and seven reopenings fail. In the second, all opens succeed and eight reads fail: the first
    // cycle and one after each of seven reopenings.
    struct Case {
        std::string name;
        std::deque<std::optional<int>> opens;
        std::deque<std::optional<int>> reads;
    };
    const std::vector<Case> cases = {
        {"every reopening fails", {std::nullopt, 5, 5, 5, 5, 5, 5, 5}, {5}},
        {"every cycle after a reopening fails", {}, {5, 5, 5, 5, 5, 5, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto script = std::make_shared<FailureScript>();
        script->opens = c.opens;
        script->reads = c.reads;
        EngineHarness harness({}, scriptedReaders(script));
        harness.start();
        ASSERT_TRUE(harness.settle());
        int waits = 0;
        // One sleeper means the engine is still waiting for another try. The limit of 10 ends the
        // test if it never gives up, and the result of step() is ignored because the last one
        // finds the loop ended.
        while (harness.clock->sleeperCount() == 1 && waits < 10) {
            ++waits;
            EXPECT_EQ(harness.last().state, State::starting);
            EXPECT_EQ(harness.last().diagnosticMessage, reconnectText);
            harness.step();
        }
        EXPECT_EQ(waits, 7);
        // The wait doubles up to a ceiling: 1, 2, 4, 8, 16, and then 30 where doubling would give
        // 32. After the seventh wait has brought another failure there is no eighth.
        EXPECT_EQ(harness.clock->requestedSleeps(), seconds({1, 2, 4, 8, 16, 30, 30}));
        EXPECT_EQ(harness.last().state, State::error);
        EXPECT_EQ(harness.last().diagnosticMessage, unavailableText);
    }
}

TEST(ForwardingEngineReconnect, cleanCyclesStartTheNextSeriesAtOneSecond) {
    // The sleeps hold reconnect waits and ordinary pauses alike. In the second row they are the
    // first reconnect wait, two pauses after clean cycles, and a new reconnect wait that is 1
    // again and not 2.
    struct Case {
        std::string name;
        std::deque<std::optional<int>> reads;
        std::vector<Duration> sleeps;
    };
    const std::vector<Case> cases = {
        {"a cycle failing right after the reconnect goes on counting", {5, 5}, seconds({1, 2})},
        {"two clean cycles in between", {5, std::nullopt, std::nullopt, 5}, seconds({1, 1, 1, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto script = std::make_shared<FailureScript>();
        script->reads = c.reads;
        EngineHarness harness({}, scriptedReaders(script));
        harness.start();
        ASSERT_TRUE(harness.settle());
        // Stops as soon as the expected number of sleeps has been asked for. The engine is then
        // inside the last of them, a reconnect wait in both rows, which is why the state below is
        // starting.
        while (harness.clock->requestedSleeps().size() < c.sleeps.size()) {
            ASSERT_TRUE(harness.step());
        }
        EXPECT_EQ(harness.clock->requestedSleeps(), c.sleeps);
        EXPECT_EQ(harness.last().state, State::starting);
        EXPECT_EQ(harness.last().diagnosticMessage, reconnectText);
    }
}

TEST(ForwardingEngineReconnect, aBusyDatabaseThatRecoversDuringTheFourthWait) {
    EngineHarness harness;
    // A rollback journal: a writer's exclusive lock keeps every reader out.
    harness.database->execute("PRAGMA journal_mode=DELETE;");
    harness.start();
    ASSERT_TRUE(harness.settle());

    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(harness.database->databasePath().c_str(), &locker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker, "BEGIN EXCLUSIVE; INSERT INTO dbinfo VALUES ('lock', 'held');", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    const std::size_t beforeTheLock = harness.snapshots.size();
    std::vector<Duration> waits;
    for (int i = 0; i < 10 && waits.size() < 4; ++i) {
        ASSERT_TRUE(harness.step());
        if (harness.last().diagnosticMessage == reconnectText) {
            waits.push_back(harness.clock->requestedSleeps().back());
        }
    }
    EXPECT_EQ(waits, seconds({1, 2, 4, 8}));
    // A reopening reads the file: while it stays locked, no snapshot claims forwarding.
    ASSERT_EQ(harness.snapshots.size(), beforeTheLock + 4);
    for (std::size_t i = beforeTheLock; i < harness.snapshots.size(); ++i) {
        EXPECT_EQ(harness.snapshots[i].state, State::starting) << i;
        EXPECT_EQ(harness.snapshots[i].diagnosticMessage, reconnectText) << i;
    }
    sqlite3_exec(locker, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(locker);

    harness.notify("com.example.a", "After the lock");
    ASSERT_TRUE(harness.step());
    EXPECT_EQ(harness.last().state, State::forwarding);
    EXPECT_EQ(harness.last().diagnosticMessage, std::nullopt);
    EXPECT_EQ(harness.server.requestCount(), 1u);
    EXPECT_EQ(harness.clock->requestedSleeps().back(), 1s) << "the pause after a clean cycle";
}

TEST(ForwardingEngineReconnect, aCorruptFileReconnectsThroughoutThenGivesUp) {
    EngineHarness harness;
    harness.database->execute("PRAGMA journal_mode=DELETE;");
    harness.start();
    ASSERT_TRUE(harness.settle());
    harness.database->close();
    // Overwritten in place: the same file, no longer a database.
    std::ofstream(harness.database->databasePath(), std::ios::binary | std::ios::trunc)
        << std::string(8192, 'x');
    const std::size_t before = harness.snapshots.size();
    while (harness.step()) {
    }
    EXPECT_EQ(harness.clock->requestedSleeps(), seconds({1, 1, 2, 4, 8, 16, 30, 30}));
    ASSERT_EQ(harness.snapshots.size(), before + 8);
    for (std::size_t i = before; i + 1 < harness.snapshots.size(); ++i) {
        EXPECT_EQ(harness.snapshots[i].state, State::starting) << i;
        EXPECT_EQ(harness.snapshots[i].diagnosticMessage, reconnectText) << i;
    }
    EXPECT_EQ(harness.last().state, State::error);
    EXPECT_EQ(harness.last().diagnosticMessage, unavailableText);
}

TEST(ForwardingEngineReconnect, aDatabaseReplacedUnderTheOpenConnectionIsReopened) {
    EngineHarness harness;
    harness.start();
    ASSERT_TRUE(harness.settle());
    harness.notify("com.example.a", "Before");
    ASSERT_TRUE(harness.step());
    ASSERT_EQ(harness.server.requestCount(), 1u);

    harness.database->replaceByRenaming();
    harness.notify("com.example.a", "In the new file");
    // The step that meets the replaced file goes into a reconnect wait. The new record goes out
    // with the next step, after the reopening.
    ASSERT_TRUE(harness.step());
    EXPECT_EQ(harness.last().state, State::starting);
    EXPECT_EQ(harness.last().diagnosticMessage, reconnectText);
    EXPECT_EQ(harness.clock->requestedSleeps().back(), 1s);

    ASSERT_TRUE(harness.step());
    EXPECT_EQ(harness.last().state, State::forwarding);
    // Two requests in all: the record sent before the replacement is not sent again from the new
    // file.
    ASSERT_EQ(harness.server.requestCount(), 2u);
    EXPECT_NE(harness.server.requests()[1].body.find("In the new file"), std::string::npos);
}

// --- Deleting the outbox -------------------------------------------------------------------

TEST(ForwardingEngineOutbox, deletingTheOutboxRemovesItsFourFilesAndForgetsThePosition) {
    EngineHarness harness;
    harness.start();
    ASSERT_TRUE(harness.settle());
    harness.stop();
    const std::string base = harness.locations.deliveryDatabaseURL.string();
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        // SQLite may remove its own side files when a database is closed, so they are made by
        // hand. Otherwise there might be nothing to delete and the check below would pass for no
        // reason.
        std::ofstream(base + suffix) << "x";
    }
    testing::runTask(harness.main, [&]() -> boost::asio::awaitable<void> { co_await harness.engine->discardDeliveryQueue(); });
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        EXPECT_FALSE(std::filesystem::exists(base + suffix)) << suffix;
    }

    // The read position went away with the outbox, so the next start counts as a first one and
    // passes over this record, although it arrived after the earlier start.
    harness.notify("com.example.a", "Arrived while the outbox was gone");
    harness.start();
    ASSERT_TRUE(harness.settle());
    // A second cycle, so that a record picked up late would show as well.
    ASSERT_TRUE(harness.step());
    EXPECT_EQ(harness.server.requestCount(), 0u) << "the next start begins after the newest record";
}

TEST(ForwardingEngineOutbox, aFileThatCannotBeRemovedFailsTheDeletionAndLeavesTheLaterOnes) {
    EngineHarness harness;
    harness.start();
    ASSERT_TRUE(harness.settle());
    harness.stop();
    const std::string base = harness.locations.deliveryDatabaseURL.string();
    // A directory with something in it cannot be removed like a file, which makes the deletion
    // fail at the second of the four names.
    std::filesystem::create_directories(base + "-wal/held");
    for (const char* suffix : {"-shm", "-journal"}) {
        std::ofstream(base + suffix) << "x";
    }
    // The error has to leave the coroutine and come out of runTask, so a caller learns that the
    // deletion is incomplete.
    EXPECT_THROW(testing::runTask(harness.main,
                         [&]() -> boost::asio::awaitable<void> { co_await harness.engine->discardDeliveryQueue(); }),
                 std::filesystem::filesystem_error);
    // The files go in the order database, -wal, -shm, -journal. The first is already gone when the
    // second fails, and the last two are not tried.
    EXPECT_FALSE(std::filesystem::exists(base));
    EXPECT_TRUE(std::filesystem::exists(base + "-wal"));
    EXPECT_TRUE(std::filesystem::exists(base + "-shm"));
    EXPECT_TRUE(std::filesystem::exists(base + "-journal"));
}

// --- Going away ----------------------------------------------------------------------------

TEST(ForwardingEngineLifetime, destroyingTheEngineEndsItsLoopWhereverItWaits) {
    struct Case {
        std::string name;
        std::function<void(EngineHarness&)> bringThere;
    };
    // After settle() the loop is already sleeping, so the first row has nothing to do. The others
    // move it to a place where the harness clock cannot wake it.
    const std::vector<Case> cases = {
        {"sleeping", [](EngineHarness&) {}},
        {"publishing",
         [](EngineHarness& h) {
             // The answer is 20 seconds away and waitForRequests returns when the request has
             // arrived, so the engine is destroyed in the middle of a publish.
             h.server.setDefaultResponse(TestResponse::json(200, "{}").withDelay(20s));
             h.notify("com.example.a", "Slow");
             h.clock->advance(1s);
             ASSERT_TRUE(h.server.waitForRequests(1));
         }},
        {"waiting for the main thread",
         [](EngineHarness& h) {
             // The cycle's snapshot is posted, and nobody runs the main executor any more.
             h.clock->advance(1s);
             // Nothing signals that the snapshot has been posted, so the test gives the loop 50 ms
             // of real time to get there.
             std::this_thread::sleep_for(50ms);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHarness harness;
        harness.start();
        ASSERT_TRUE(harness.settle());
        c.bringThere(harness);
        const auto began = std::chrono::steady_clock::now();
        harness.engine.reset();
        // Five seconds is generous for a slow machine, yet well below the 20-second answer: a
        // destructor that waited for the server would fail.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    }
}

TEST(ForwardingEngineLifetime, quitsCleanlyWhileForwardingOnTheRealClock) {
    testing::TemporaryDirectory temporary;
    const FileLocations locations = FileLocations::below(temporary / "home", temporary / "data");
    std::filesystem::create_directories(locations.expectedNotificationFolderURL);
    testing::NotificationDatabaseBuilder database(locations.expectedNotificationFolderURL);
    testing::TestCertificateAuthority authority;
    testing::HttpsTestServer server(authority);
    boost::asio::io_context main;
    auto engine = testing::makeLocalForwardingEngine(main.get_executor(), locations, authority);
    const RuntimeConfiguration configuration =
        testing::localForwardingConfiguration(server, locations, "qm-engine-test");
    std::vector<EngineSnapshot> snapshots;
    testing::runTask(main, [&]() -> boost::asio::awaitable<void> {
        ForwardingEngine::StartCallback shouldStart = [] { return true; };
        ForwardingEngine::SnapshotCallback onSnapshot = [&](EngineSnapshot s) { snapshots.push_back(std::move(s)); };
        co_await engine->start(configuration, false, std::move(shouldStart), std::move(onSnapshot));
    });
    ASSERT_TRUE(testing::runUntil(main, [&] { return !snapshots.empty() && snapshots.back().state == State::forwarding; }));
    for (int i = 0; i < 3; ++i) {
        database.insertNotification("com.example.a", {"com.example.a", "N" + std::to_string(i), std::nullopt, "B"},
                                    800'000'000.0 + i);
    }
    ASSERT_TRUE(testing::runUntil(main, [&] { return server.requestCount() >= 3; }));
    server.setDefaultResponse(TestResponse::json(200, "{}").withDelay(20s));
    database.insertNotification("com.example.a", {"com.example.a", "Slow", std::nullopt, "B"}, 800'000'010.0);
    ASSERT_TRUE(testing::runUntil(main, [&] { return server.requestCount() >= 4; }));
    engine.reset();
}

} // namespace
} // namespace quillmark
