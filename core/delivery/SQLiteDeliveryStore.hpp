#pragma once

#include "delivery/SQLiteDeliveryStoreError.hpp"
#include "intake/DatabaseCursor.hpp"
#include "intake/OutboxCandidate.hpp"
#include "intake/OutboxMessage.hpp"
#include "intake/StoredCursor.hpp"
#include "platform/Dates.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillmark {

// The durable outbox and the keeper of the source cursors: one read-write SQLite connection to
// delivery.sqlite3. Every write is durable when it returns (rollback journal, full synchronous
// writes, secure delete). Operations are synchronous, run on the caller's thread and never
// interleave; another connection to the same file is waited for up to five seconds.
// Every operation throws SQLiteDeliveryStoreError and leaves the file as it was on failure.
//
// An idle engine asks the same three questions every second: the cursor, the claim and the count.
// While no write was made on this connection, PRAGMA data_version says no other connection has
// committed, and no row has come due (its retry time, a lease's end or its retention), the answers
// cannot have changed, and the last ones are given without touching the tables.
class SQLiteDeliveryStore final {
public:
    static constexpr std::int32_t schemaVersion = 1;
    static constexpr std::int64_t defaultMaximumPendingCount = 1000;
    static constexpr double defaultRetentionInterval = 86400.0;

    // Creates the containing folder (mode 0700) and, on first open, the schema; the file gets mode
    // 0600. maximumPendingCount is kept within 1...2147483647, retentionInterval (seconds) at least
    // 60. Also passes on the file system's own errors of the folder and permission steps.
    SQLiteDeliveryStore(const std::filesystem::path& databaseURL,
                        std::int64_t maximumPendingCount = defaultMaximumPendingCount,
                        double retentionInterval = defaultRetentionInterval);
    ~SQLiteDeliveryStore();
    SQLiteDeliveryStore(const SQLiteDeliveryStore&) = delete;
    SQLiteDeliveryStore& operator=(const SQLiteDeliveryStore&) = delete;

    std::optional<StoredCursor> cursor(const std::string& sourceKey);
    void saveCursor(const DatabaseCursor& cursor, const std::string& sourceKey, Date updatedAt);

    // Queues the candidates (a known deduplication key is skipped) and moves the source's cursor in
    // the same transaction, after pruning rows older than the retention and before trimming to the
    // newest maximumPendingCount rows. Returns the number of rows inserted.
    std::int64_t enqueue(const std::vector<OutboxCandidate>& candidates,
                         const DatabaseCursor& advancingCursorTo, const std::string& sourceKey, Date now);

    // Leases the oldest row when it is queued and due; a younger due row never overtakes it.
    // leaseDuration is in seconds, at least 1.
    std::optional<OutboxMessage> claimNext(Date now, double leaseDuration);

    void markDelivered(std::int64_t id);
    void requeue(std::int64_t id, Date availableAt, const std::optional<std::string>& lastError);
    void discard(std::int64_t id);
    std::int64_t pendingCount();

private:
    class Statement;

    // When a claim that found nothing would find something, or change a row: the oldest row's
    // retry time when it is queued, the earliest lease end, the oldest enqueue time (pruning).
    struct EmptyClaim {
        std::optional<double> oldestAvailableAt;
        std::optional<double> earliestLeaseEnd;
        std::optional<double> oldestEnqueuedAt;
    };
    // The answers of the reads since the last write, for one data version of the file.
    struct ReadMemo {
        std::int64_t dataVersion = 0;
        std::map<std::string, std::optional<StoredCursor>> cursors;
        std::optional<std::int64_t> pendingCount;
        std::optional<EmptyClaim> emptyClaim;
    };
    // The memo for the file as it is now: a fresh one when another connection has committed.
    ReadMemo& currentMemo();
    bool claimFindsNothing(const EmptyClaim& claim, Date now) const;

    void execute(const char* sql);
    template <typename Body> auto inTransaction(Body&& body);
    void prune(Date now);
    void upsertCursor(const DatabaseCursor& cursor, const std::string& sourceKey, Date updatedAt);
    OutboxMessage readMessage(std::int64_t id);
    void close();

    sqlite3* m_database = nullptr;
    // Each statement text is prepared once and kept until the connection closes, keyed by the
    // text's address (the texts are constants); one in use is not handed out again.
    struct CachedStatement {
        sqlite3_stmt* statement = nullptr;
        bool inUse = false;
    };
    std::map<const char*, CachedStatement> m_statements;
    // Cleared by every write of this connection.
    std::optional<ReadMemo> m_memo;
    std::recursive_mutex m_lock;
    std::int64_t m_maximumPendingCount;
    double m_retentionInterval;
};

} // namespace quillmark
