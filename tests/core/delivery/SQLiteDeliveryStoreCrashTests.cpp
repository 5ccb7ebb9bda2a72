#include "core/delivery/OutboxTestSupport.hpp"
#include "delivery/SQLiteDeliveryStore.hpp"
#include "support/TemporaryDirectory.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quillmark {
namespace {

using testing::at;
using testing::makeCandidate;
using testing::RawDatabase;

constexpr double base = 1'700'000'000.0;
constexpr int rowsPerBatch = 3;
const std::string source = notificationCenterSourceKey;

std::string key(std::int64_t batch, int row) {
    return "batch-" + std::to_string(batch) + "-" + std::to_string(row);
}

// The child's work: batch n is rows batch-n-0…2 enqueued together with the cursor (n, n); after each
// batch two rows are claimed and delivered, so the queue grows by one row a batch. A new child goes
// on after the batch its predecessor's cursor names. Only SQLite work happens here.
[[noreturn]] void runWorker(const std::filesystem::path& path) {
    try {
        SQLiteDeliveryStore store(path, 1'000'000, 86400);
        const auto stored = store.cursor(source);
        for (std::int64_t batch = stored ? stored->cursor.recordID + 1 : 1;; ++batch) {
            const double now = base + static_cast<double>(batch);
            std::vector<OutboxCandidate> candidates;
            for (int row = 0; row < rowsPerBatch; ++row) {
                candidates.push_back(makeCandidate(key(batch, row), now, {now, batch * 10 + row}));
            }
            store.enqueue(candidates, {static_cast<double>(batch), batch}, source, at(now));
            for (int delivery = 0; delivery < 2; ++delivery) {
                // A lease of one second: a row a killed child left leased is due again at the next batch.
                if (auto message = store.claimNext(at(now + 0.5), 1.0)) {
                    store.markDelivered(message->id);
                }
            }
        }
    } catch (...) {
        _exit(3);
    }
}

struct Outcome {
    std::int64_t committedBatches = 0;
    std::size_t queuedRows = 0;
};

// After a crash: the file is sound, and the queue is exactly the rows of the committed batches
// that were not yet delivered. Deliveries always take the oldest row, so those rows are a tail of
// the full sequence; a batch after the cursor has no row at all.
Outcome checkAgreement(const std::filesystem::path& path) {
    Outcome outcome;
    if (!std::filesystem::exists(path)) {
        return outcome;
    }
    RawDatabase raw(path);
    EXPECT_EQ(raw.texts("PRAGMA integrity_check;"), (std::vector<std::string>{"ok"}));
    if (raw.integer("PRAGMA user_version;") == 0) {
        // Killed before the schema was committed: nothing of it may be there.
        EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM sqlite_master;"), 0);
        return outcome;
    }
    const auto cursor = raw.texts("SELECT record_id FROM source_cursor;");
    EXPECT_LE(cursor.size(), 1u);
    outcome.committedBatches = cursor.empty() ? 0 : std::stoll(cursor.front());

    const auto present = raw.texts("SELECT deduplication_key FROM outbox ORDER BY id;");
    std::vector<std::string> expected;
    for (std::int64_t batch = 1; batch <= outcome.committedBatches; ++batch) {
        for (int row = 0; row < rowsPerBatch; ++row) {
            expected.push_back(key(batch, row));
        }
    }
    EXPECT_LE(present.size(), expected.size());
    if (present.size() <= expected.size()) {
        EXPECT_EQ(present, std::vector<std::string>(
                               expected.end() - static_cast<std::ptrdiff_t>(present.size()), expected.end()));
    }
    // At most the oldest row is leased.
    const auto states = raw.texts("SELECT state FROM outbox ORDER BY id;");
    for (std::size_t i = 1; i < states.size(); ++i) {
        EXPECT_EQ(states[i], "queued") << "row " << i;
    }
    outcome.queuedRows = present.size();
    return outcome;
}

TEST(SQLiteDeliveryStoreCrash, killedWorkersNeverLeaveQueueAndCursorApart) {
    testing::TemporaryDirectory directory;
    const std::filesystem::path path = directory / "Quillmark" / "delivery.sqlite3";
    std::mt19937 random(20240611);
    // Early kills land in the open and the schema creation, later ones inside the transactions.
    std::uniform_int_distribution<int> delayMicroseconds(0, 60'000);

    constexpr int kills = 24;
    Outcome last;
    int killedWhileRunning = 0;
    for (int round = 0; round < kills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int delay = round < 3 ? round * 500 : delayMicroseconds(random);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            runWorker(path);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the worker stopped by itself with status " << status;
        ++killedWhileRunning;

        const Outcome outcome = checkAgreement(path);
        EXPECT_GE(outcome.committedBatches, last.committedBatches) << "a committed batch was lost";
        last = outcome;
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    EXPECT_EQ(killedWhileRunning, kills);
    // The workers got somewhere, so the kills hit real work.
    EXPECT_GT(last.committedBatches, 0);

    // A store opens the crashed file and carries on where the cursor says.
    SQLiteDeliveryStore store(path);
    EXPECT_EQ(store.pendingCount(), static_cast<std::int64_t>(last.queuedRows));
    EXPECT_EQ(store.cursor(source)->cursor.recordID, last.committedBatches);
}

} // namespace
} // namespace quillmark
