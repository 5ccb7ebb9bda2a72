// Outbox store timings with its durability settings (rollback journal, synchronous FULL, secure
// delete) on a real file below $TMPDIR. Wall-clock time, since most of it is spent waiting for fsync.
#include "delivery/SQLiteDeliveryStore.hpp"
#include "support/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillmark;

// Candidate dates start here and rise by a millisecond per key, while the enqueue and claim calls
// pass base + 3600. Key 1999 is dated base + 1.999, well before that.
constexpr double base = 1'700'000'000.0;
const std::string source = notificationCenterSourceKey;

struct Outbox {
    // Must stay above the store: the store's path is made from it, and it has to outlive the store
    // on destruction.
    testing::TemporaryDirectory directory;
    SQLiteDeliveryStore store{directory / "Quillmark" / "delivery.sqlite3", 1000, 86400};
    // Never reset within an outbox, so no two candidates share an identifier. After a first batch
    // of 250, the next starts at key 250 and is made of new rows, not duplicates.
    std::int64_t nextKey = 0;

    // Candidates shaped like real notifications: short title and subtitle, a sentence or two of body.
    std::vector<OutboxCandidate> candidates(std::size_t count) {
        std::vector<OutboxCandidate> result;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t key = nextKey++;
            result.push_back(OutboxCandidate{
                "notification-center-v1:" + std::to_string(key) + ":0123456789abcdef", source,
                "com.apple.MobileSMS", DatabaseCursor{760000000.0 + static_cast<double>(key), key},
                NotificationPayload{
                    "Messages", "Ana Lima", "Lunch plans",
                    "Shall we meet at the usual place at noon? I can book a table for four if "
                    "the others come too. Let me know before eleven."},
                dateFromSecondsSince1970(base + static_cast<double>(key) * 0.001)});
        }
        return result;
    }

    // The count must be at least 1, since back() on an empty batch is undefined. The last
    // candidate holds the highest key, so its cursor is the furthest of the batch.
    void enqueue(std::size_t count) {
        const auto batch = candidates(count);
        store.enqueue(batch, batch.back().cursor, source, dateFromSecondsSince1970(base + 3600));
    }
};

void enqueue250IntoEmptyOutbox(benchmark::State& state) {
    for (auto _ : state) {
        // Creating the outbox and building the batch happen with the clock stopped, leaving only
        // the store's enqueue in the time.
        state.PauseTiming();
        auto outbox = std::make_unique<Outbox>();
        const auto batch = outbox->candidates(250);
        state.ResumeTiming();
        outbox->store.enqueue(batch, batch.back().cursor, source, dateFromSecondsSince1970(base + 3600));
        state.PauseTiming();
        // Destroyed while the clock is still stopped, so tearing down the store and its directory
        // is not counted.
        outbox.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 250);
}
BENCHMARK(enqueue250IntoEmptyOutbox)->UseRealTime()->Unit(benchmark::kMillisecond);

// The steady state at the limit: every call also trims 250 rows.
void enqueue250AtTheLimit(benchmark::State& state) {
    Outbox outbox;
    // Fills the store to its limit before timing starts, so even the first timed call goes from
    // 1000 to 1250 rows and has 250 to trim.
    outbox.enqueue(1000);
    for (auto _ : state) {
        state.PauseTiming();
        const auto batch = outbox.candidates(250);
        state.ResumeTiming();
        outbox.store.enqueue(batch, batch.back().cursor, source, dateFromSecondsSince1970(base + 3600));
    }
    state.SetItemsProcessed(state.iterations() * 250);
}
BENCHMARK(enqueue250AtTheLimit)->UseRealTime()->Unit(benchmark::kMillisecond);

// Each iteration takes one message through claim and delivery. The local counter follows how many
// are left, so the outbox is refilled with the clock stopped after every 1000th delivery and the
// claim keeps finding work.
void claimNextAndMarkDelivered(benchmark::State& state) {
    Outbox outbox;
    outbox.enqueue(1000);
    int remaining = 1000;
    for (auto _ : state) {
        auto message = outbox.store.claimNext(dateFromSecondsSince1970(base + 3600), 60);
        if (!message) {
            state.SkipWithError("the outbox ran empty");
            // Leaving the loop is needed after SkipWithError, and it also keeps the empty message
            // from being dereferenced below.
            break;
        }
        outbox.store.markDelivered(message->id);
        if (--remaining == 0) {
            state.PauseTiming();
            outbox.enqueue(1000);
            remaining = 1000;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(claimNextAndMarkDelivered)->UseRealTime()->Unit(benchmark::kMillisecond);

// The loop only asks for the count, so every iteration works on the same 1000 rows.
void pendingCountOf1000Rows(benchmark::State& state) {
    Outbox outbox;
    outbox.enqueue(1000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(outbox.store.pendingCount());
    }
}
BENCHMARK(pendingCountOf1000Rows)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
