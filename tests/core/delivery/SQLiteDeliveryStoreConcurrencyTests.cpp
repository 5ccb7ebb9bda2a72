/*
 * Runs delivery stores on a real database file under contention: two stores on one file, a store
 * against a foreign lock, and one store shared by several threads. Worker threads catch their
 * exceptions and keep the text, and the main thread joins them before it checks the errors and the
 * remaining rows. Waiting is proved by results and flags rather than by measured times.
 */
#include "core/delivery/OutboxTestSupport.hpp"
#include "delivery/SQLiteDeliveryStore.hpp"
#include "support/TemporaryDirectory.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace quillmark {
namespace {

using testing::at;
using testing::makeCandidate;
using testing::RawDatabase;

// Seconds since 1970, turned into dates by at.
constexpr double base = 1'700'000'000.0;
const std::string source = notificationCenterSourceKey;

class SQLiteDeliveryStoreConcurrency : public ::testing::Test {
protected:
    // Declared before path, whose initializer uses it.
    testing::TemporaryDirectory directory;
    std::filesystem::path path = directory / "Quillmark" / "delivery.sqlite3";
};

// One store queues while another on the same file claims and delivers, each on its own thread.
// Nothing fails with a busy error, nothing is lost, and the deliveries keep the queue's order.
TEST_F(SQLiteDeliveryStoreConcurrency, twoStoresOnOneFileWaitForEachOther) {
    constexpr int batches = 20;
    constexpr int rowsPerBatch = 5;
    SQLiteDeliveryStore producerStore(path);
    SQLiteDeliveryStore consumerStore(path);

    // Only this flag is shared while both threads run. Each string and vector below is written by
    // one thread and read after the joins, so they need no lock.
    std::atomic<bool> producing = true;
    std::string producerError;
    std::string consumerError;
    std::vector<std::string> queued;
    std::vector<std::string> delivered;

    std::thread producer([&] {
        try {
            for (int batch = 1; batch <= batches; ++batch) {
                std::vector<OutboxCandidate> candidates;
                for (int row = 0; row < rowsPerBatch; ++row) {
                    // Keys carry batch and row, such as b3-0 to b3-4 for the third batch, all with
                    // the time base + 3. Later batches therefore have later times, and queued
                    // records the expected order.
                    candidates.push_back(
                        makeCandidate("b" + std::to_string(batch) + "-" + std::to_string(row), base + batch,
                                      {1.0 * batch, batch}));
                    queued.push_back(candidates.back().deduplicationKey);
                }
                producerStore.enqueue(candidates, {1.0 * batch, batch}, source, at(base + batch));
                producerStore.pendingCount();
            }
        } catch (const std::exception& error) {
            // An exception leaving a thread function would end the whole process, so its text is
            // kept for the main thread.
            producerError = error.what();
        }
        // Also reached after a failure; otherwise the consumer would loop forever.
        producing = false;
    });
    std::thread consumer([&] {
        try {
            for (;;) {
                // Read before the claim: if it is false, the producer had already finished when
                // claimNext looked, so no later batch can be missed.
                const bool more = producing;
                // The claim time, base + 1000, is later than the last batch's base + 20.
                if (auto message = consumerStore.claimNext(at(base + 1000), 60)) {
                    consumerStore.markDelivered(message->id);
                    delivered.push_back(message->deduplicationKey);
                } else if (!more && consumerStore.pendingCount() == 0) {
                    break;
                } else {
                    // Like the engine, pause when nothing is due instead of holding the lock in a loop.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
        } catch (const std::exception& error) {
            consumerError = error.what();
        }
    });
    producer.join();
    consumer.join();

    EXPECT_EQ(producerError, "");
    EXPECT_EQ(consumerError, "");
    // Comparing whole vectors catches lost, repeated and reordered rows at once, over 20 * 5 = 100
    // keys.
    EXPECT_EQ(delivered, queued);
    // The cursor was saved through the producer's store and is read through the other one. Its
    // last value is {20.0, 20}.
    EXPECT_EQ(consumerStore.cursor(source)->cursor, (DatabaseCursor{1.0 * batches, batches}));
    EXPECT_EQ(producerStore.pendingCount(), 0);
}

// A write lock held elsewhere is waited for instead of failing at once.
TEST_F(SQLiteDeliveryStoreConcurrency, anotherConnectionsLockIsWaitedFor) {
    SQLiteDeliveryStore store(path);
    std::promise<void> locked;
    std::atomic<bool> released = false;
    std::thread holder([&] {
        RawDatabase raw(path);
        raw.execute("BEGIN EXCLUSIVE;");
        // Signalled only once the lock is held, so the enqueue below cannot start before it.
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Set before the COMMIT. Set afterwards, the enqueue could get through and finish while
        // the flag was still false.
        released = true;
        raw.execute("COMMIT;");
    });
    locked.get_future().wait();

    std::string error;
    // The exception is caught so that holder still gets joined; destroying a joinable thread would
    // terminate the process.
    try {
        store.enqueue({makeCandidate("waited", base)}, {1.0, 1}, source, at(base));
    } catch (const std::exception& caught) {
        error = caught.what();
    }
    // Sampled before the join, because after it the flag would be true in any case.
    const bool releasedBeforeEnqueueEnded = released;
    holder.join();
    EXPECT_EQ(error, "");
    EXPECT_TRUE(releasedBeforeEnqueueEnded)
        << "the enqueue finished while the other connection held its lock";
    EXPECT_EQ(store.pendingCount(), 1);
}

// Operations of one store from several threads never interleave inside a transaction.
TEST_F(SQLiteDeliveryStoreConcurrency, oneStoreSharedByThreads) {
    SQLiteDeliveryStore store(path);
    constexpr int threads = 4;
    constexpr int batchesPerThread = 10;
    // Each worker writes only its own slot and the vector is not resized, so no lock is needed.
    std::vector<std::string> errors(threads);
    std::atomic<int> deliveries = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while workers are running.
        workers.emplace_back([&, t] {
            try {
                for (int batch = 0; batch < batchesPerThread; ++batch) {
                    // Thread and batch numbers make the keys unique, for example t2-7-a and
                    // t2-7-b.
                    const std::string prefix = "t" + std::to_string(t) + "-" + std::to_string(batch);
                    store.enqueue({makeCandidate(prefix + "-a", base), makeCandidate(prefix + "-b", base)},
                                  {1.0, batch}, source, at(base));
                    // Nothing is claimable while another thread holds the oldest row.
                    if (auto message = store.claimNext(at(base + 1), 60)) {
                        store.markDelivered(message->id);
                        ++deliveries;
                    }
                }
            } catch (const std::exception& error) {
                errors[static_cast<std::size_t>(t)] = error.what();
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(errors, std::vector<std::string>(threads));
    // Without at least one delivery the count below would say nothing about claiming.
    EXPECT_GT(deliveries, 0);
    // The workers queue 2 * 4 * 10 = 80 rows. With 30 delivered, for example, 50 must still be
    // pending.
    EXPECT_EQ(store.pendingCount(), 2 * threads * batchesPerThread - deliveries);
}

} // namespace
} // namespace quillmark
