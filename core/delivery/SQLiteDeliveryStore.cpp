#include "delivery/SQLiteDeliveryStore.hpp"

#include "text/UnicodeText.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sqlite3.h>
#include <string_view>
#include <type_traits>

namespace quillmark {

namespace {

// Read-write, create, serialized ("full mutex") connection.
constexpr int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
// Read-write is 0x2, create 0x4 and full mutex 0x10000, which add up to 0x10006.
static_assert(openFlags == 0x10006);

constexpr int busyTimeoutMilliseconds = 5000;
// A negative retention would put prune's cutoff in the future and empty the outbox, so smaller
// values are raised to this floor.
constexpr double minimumRetentionInterval = 60.0;
// With a lease of 0 a row claimed at 100 would have lease_until 100, and another claimNext at 100
// would already take it back.
constexpr double minimumLeaseDuration = 1.0;

// Column limits in UTF-8 bytes.
constexpr std::size_t sourceIdentifierLimit = 512;
constexpr std::size_t sourceNameLimit = 256;
constexpr std::size_t titleLimit = 512;
constexpr std::size_t subtitleLimit = 1024;
constexpr std::size_t bodyLimit = 3800;

constexpr const char* unknownError = "Unknown SQLite error";

// One row for each source. The table shares the outbox's file so that a cursor move and the rows
// it accounts for commit or fail together.
constexpr const char* createSourceCursorTable = "CREATE TABLE source_cursor ("
                                                "source_key TEXT PRIMARY KEY NOT NULL, "
                                                "initialized INTEGER NOT NULL CHECK(initialized IN (0, 1)), "
                                                "delivered_date REAL NOT NULL, "
                                                "record_id INTEGER NOT NULL, "
                                                "updated_at REAL NOT NULL);";

// AUTOINCREMENT never reuses an id, so a late markDelivered or discard for a deleted row cannot
// hit a newer one, and ids follow insertion order. The length check counts characters, not bytes.
// It is an error even under the insert's ON CONFLICT clause, so an empty or overlong key rolls
// back the whole enqueue.
constexpr const char* createOutboxTable =
    "CREATE TABLE outbox ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "deduplication_key TEXT NOT NULL UNIQUE CHECK(length(deduplication_key) BETWEEN 1 AND 512), "
    "source_key TEXT NOT NULL, "
    "source_identifier TEXT NOT NULL, "
    "record_id INTEGER NOT NULL, "
    "delivered_date REAL NOT NULL, "
    "source_name TEXT NOT NULL, "
    "title TEXT NOT NULL, "
    "subtitle TEXT NOT NULL, "
    "body TEXT NOT NULL, "
    "enqueued_at REAL NOT NULL, "
    "attempt_count INTEGER NOT NULL DEFAULT 0 CHECK(attempt_count >= 0), "
    "available_at REAL NOT NULL, "
    "state TEXT NOT NULL DEFAULT 'queued' CHECK(state IN ('queued', 'delivering')), "
    "lease_until REAL, "
    "last_error TEXT);";

constexpr const char* createDeliveryOrderIndex = "CREATE INDEX outbox_delivery_order "
                                                 "ON outbox(state, available_at, id);";

constexpr const char* selectCursor = "SELECT initialized, delivered_date, record_id, updated_at "
                                     "FROM source_cursor WHERE source_key = ?;";

// Overwrites without comparing positions: a cursor that lies before the stored one is accepted as
// well.
constexpr const char* upsertCursorStatement =
    "INSERT INTO source_cursor (source_key, initialized, delivered_date, record_id, updated_at) "
    "VALUES (?, ?, ?, ?, ?) "
    "ON CONFLICT(source_key) DO UPDATE SET "
    "initialized = excluded.initialized, delivered_date = excluded.delivered_date, "
    "record_id = excluded.record_id, updated_at = excluded.updated_at;";

// A duplicate key changes nothing in the row already queued. A key is known only while its row
// exists; after the row is deleted the same key can be inserted again.
constexpr const char* insertOutbox =
    "INSERT INTO outbox (deduplication_key, source_key, source_identifier, record_id, delivered_date, "
    "source_name, title, subtitle, body, enqueued_at, available_at, state) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'queued') "
    "ON CONFLICT(deduplication_key) DO NOTHING;";

// Strictly older rows go, whatever their state, so a leased row can disappear too and its
// markDelivered then throws.
constexpr const char* pruneOutbox = "DELETE FROM outbox WHERE enqueued_at < ?;";

// OFFSET skips the newest rows and LIMIT -1 takes all the rest: with 1003 rows and an offset of
// 1000, the 3 oldest are deleted. Rows with equal times are ordered by id.
constexpr const char* trimOutbox = "DELETE FROM outbox WHERE id IN (SELECT id FROM outbox "
                                   "ORDER BY enqueued_at DESC, id DESC LIMIT -1 OFFSET ?);";

// A lease ends at its exact time: one claimed at 100 for 30 seconds is put back by a claim at 130.
// available_at and attempt_count stay, so the row is due again at once and its lost attempt still
// counts.
constexpr const char* expireLeases = "UPDATE outbox SET state = 'queued', lease_until = NULL "
                                     "WHERE state = 'delivering' AND lease_until <= ?;";

// MIN(id) looks at rows in both states. If row 4 is leased or waiting for its available_at, a due
// row 5 is not returned. On an empty table MIN gives NULL, which matches nothing.
constexpr const char* selectClaimable = "SELECT id FROM outbox "
                                        "WHERE id = (SELECT MIN(id) FROM outbox) "
                                        "AND state = 'queued' "
                                        "AND available_at <= ? "
                                        "LIMIT 1;";

// The attempt is counted when it starts, so one that never reports back is included.
constexpr const char* claimRow = "UPDATE outbox SET state = 'delivering', "
                                 "attempt_count = attempt_count + 1, "
                                 "lease_until = ? "
                                 "WHERE id = ? AND state = 'queued';";

// readMessage picks these columns by position, so a change of order here must be made there too.
constexpr const char* selectRow = "SELECT deduplication_key, source_key, source_identifier, record_id, "
                                  "delivered_date, source_name, title, subtitle, body, enqueued_at, "
                                  "attempt_count, available_at, lease_until "
                                  "FROM outbox WHERE id = ?;";

constexpr const char* requeueRow =
    "UPDATE outbox SET state = 'queued', available_at = ?, lease_until = NULL, "
    "last_error = ? "
    "WHERE id = ? AND state = 'delivering';";

constexpr const char* selectNextChange =
    "SELECT (SELECT available_at FROM outbox WHERE id = (SELECT MIN(id) FROM outbox) AND state = 'queued'), "
    "(SELECT MIN(lease_until) FROM outbox WHERE state = 'delivering'), "
    "(SELECT MIN(enqueued_at) FROM outbox);";

constexpr const char* dataVersion = "PRAGMA data_version;";

// The state condition refuses a row that claimNext has meanwhile put back in the queue; deleteRow
// below takes a row in either state.
constexpr const char* deleteDelivered = "DELETE FROM outbox WHERE id = ? AND state = 'delivering';";
constexpr const char* deleteRow = "DELETE FROM outbox WHERE id = ?;";
constexpr const char* countRows = "SELECT COUNT(*) FROM outbox;";
// IMMEDIATE takes the write lock at the start, so waiting for another connection happens here and
// not halfway through the body.
constexpr const char* beginTransaction = "BEGIN IMMEDIATE;";
constexpr const char* commitTransaction = "COMMIT;";

// The text is copied because SQLite owns the buffer and later calls on the connection may
// overwrite it. A null connection is what a failed open can leave behind.
std::string connectionMessage(sqlite3* database) {
    return database != nullptr ? std::string(sqlite3_errmsg(database)) : std::string(unknownError);
}

// The connection's current error, as a failed step or a missing row reports it.
SQLiteDeliveryStoreError currentError(sqlite3* database) {
    // 1 is SQLITE_ERROR, the general code, used when there is no connection to ask.
    return SQLiteDeliveryStoreError::sqlite(database != nullptr ? sqlite3_errcode(database) : 1,
                                            connectionMessage(database));
}

// One text for a missing row and for a queued one, as a change count of 0 does not tell them
// apart.
std::string notBeingDelivered(std::int64_t id) {
    return "Outbox row " + std::to_string(id) + " is not being delivered";
}

} // namespace

// One statement for one call: the store's cached one for the text, reset with its bindings
// cleared when it goes out of scope; or, while that one is in use, a fresh one finalized then.
class SQLiteDeliveryStore::Statement {
public:
    Statement(SQLiteDeliveryStore& store, const char* sql) : m_database(store.m_database) {
        // The first use of a text creates an empty entry. Map entries keep their address when
        // others are added, so m_cached stays valid while further statements are prepared.
        CachedStatement& cached = store.m_statements[sql];
        if (cached.statement != nullptr && !cached.inUse) {
            m_cached = &cached;
            cached.inUse = true;
            m_statement = cached.statement;
            return;
        }
        const int result = sqlite3_prepare_v2(m_database, sql, -1, &m_statement, nullptr);
        if (result != SQLITE_OK || m_statement == nullptr) {
            // The destructor does not run when the constructor throws, so the handle is released
            // here. The cache entry stays empty and the next use prepares the text again.
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
            throw SQLiteDeliveryStoreError::sqlite(result, connectionMessage(m_database));
        }
        // An entry already filled belongs to a statement in use; then m_cached stays null and the
        // destructor finalizes this extra one.
        if (cached.statement == nullptr) {
            cached.statement = m_statement;
            cached.inUse = true;
            m_cached = &cached;
        }
    }
    ~Statement() {
        if (m_cached == nullptr) {
            sqlite3_finalize(m_statement);
            return;
        }
        // A reset statement holds no lock and no read transaction.
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        m_cached->inUse = false;
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Numeric and NULL binds cannot fail for a valid index; their results are not checked.
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(m_statement, index, value); }
    void bind(int index, std::int32_t value) { sqlite3_bind_int(m_statement, index, value); }
    void bind(int index, double value) { sqlite3_bind_double(m_statement, index, value); }
    void bind(int index, Date value) { bind(index, secondsSince1970(value)); }
    void bindNull(int index) { sqlite3_bind_null(m_statement, index); }

    // Text is bound as a copy of its UTF-8 bytes.
    void bind(int index, std::string_view text) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
        // A default-constructed string_view has a null data pointer, which SQLite would bind as
        // NULL and the NOT NULL columns would refuse.
        const int result = sqlite3_bind_text64(m_statement, index, text.data() != nullptr ? text.data() : "",
                                               text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
#pragma GCC diagnostic pop
        if (result != SQLITE_OK) {
            throw SQLiteDeliveryStoreError::sqlite(result, connectionMessage(m_database));
        }
    }

    // True when a row came back, false at the end.
    bool step() {
        const int result = sqlite3_step(m_statement);
        if (result == SQLITE_ROW) {
            return true;
        }
        if (result == SQLITE_DONE) {
            return false;
        }
        throw currentError(m_database);
    }

    // Steps a read to its one row; no row is an error.
    void stepToRow() {
        if (!step()) {
            throw currentError(m_database);
        }
    }

    std::optional<double> optionalDoubleColumn(int index) const {
        return isNull(index) ? std::nullopt : std::optional<double>(doubleColumn(index));
    }
    std::int64_t int64Column(int index) const {
        return sqlite3_column_int64(m_statement, index);
    }
    std::int32_t int32Column(int index) const {
        return sqlite3_column_int(m_statement, index);
    }
    double doubleColumn(int index) const {
        return sqlite3_column_double(m_statement, index);
    }
    Date dateColumn(int index) const {
        return dateFromSecondsSince1970(doubleColumn(index));
    }
    bool isNull(int index) const {
        return sqlite3_column_type(m_statement, index) == SQLITE_NULL;
    }

    // NULL reads as "".
    std::string textColumn(int index) const {
        // The text is fetched before its size, so that sqlite3_column_bytes measures the UTF-8
        // form. Building the string from that size keeps any embedded zero byte.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, index));
        if (text == nullptr) {
            return {};
        }
        return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, index)));
    }

private:
    sqlite3* m_database;
    sqlite3_stmt* m_statement = nullptr;
    // Null means that this object owns m_statement; otherwise the store's cache does, and only
    // inUse is given back.
    CachedStatement* m_cached = nullptr;
};

// For the setup statements, which run once and need neither binds nor results. SQLite allocates
// the error message, so it is copied and then freed on both paths.
void SQLiteDeliveryStore::execute(const char* sql) {
    char* message = nullptr;
    const int result = sqlite3_exec(m_database, sql, nullptr, nullptr, &message);
    if (result != SQLITE_OK) {
        std::string text = message != nullptr ? std::string(message) : connectionMessage(m_database);
        sqlite3_free(message);
        throw SQLiteDeliveryStoreError::sqlite(result, std::move(text));
    }
    sqlite3_free(message);
}

// Runs body inside BEGIN IMMEDIATE … COMMIT. A failed BEGIN is thrown as it is; any later failure,
// the COMMIT's included, rolls back (whatever the ROLLBACK itself reports) and throws the first error.
template <typename Body> auto SQLiteDeliveryStore::inTransaction(Body&& body) {
    // Prepared once, like the statements inside.
    const auto run = [this](const char* sql) { Statement(*this, sql).step(); };
    // Outside the try, because a failed BEGIN leaves nothing to roll back. BEGIN also fails inside
    // an open transaction, so a body must not call saveCursor, enqueue or claimNext, even though
    // the recursive lock would let it in.
    run(beginTransaction);
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            run(commitTransaction);
        } else {
            // Held back until the COMMIT succeeds, so a caller never gets a result that was rolled
            // back.
            auto result = body();
            run(commitTransaction);
            return result;
        }
    } catch (...) {
        // The body's statements are already reset by unwinding. A plain sqlite3_exec is used
        // because it reports failure by a code, where a Statement could throw and replace the
        // first error. SQLite may have rolled back by itself, and then this call merely fails.
        sqlite3_exec(m_database, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
}

// The count's upper bound lets enqueue bind it as a 32-bit integer without loss. NaN is handled
// apart because std::max would return it, and a NaN cutoff binds as NULL, which would stop prune
// from deleting.
SQLiteDeliveryStore::SQLiteDeliveryStore(const std::filesystem::path& databaseURL,
                                         std::int64_t maximumPendingCount, double retentionInterval)
    : m_maximumPendingCount(
          std::clamp<std::int64_t>(maximumPendingCount, 1, std::numeric_limits<std::int32_t>::max())),
      m_retentionInterval(std::isnan(retentionInterval)
                              ? minimumRetentionInterval
                              : std::max(retentionInterval, minimumRetentionInterval)) {
    // Made absolute first, since a bare file name has an empty parent path and would leave no
    // folder to create.
    const std::filesystem::path file = std::filesystem::absolute(databaseURL);
    const std::filesystem::path folder = file.parent_path();
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);

    const int opened = sqlite3_open_v2(file.c_str(), &m_database, openFlags, nullptr);
    if (opened != SQLITE_OK || m_database == nullptr) {
        // A failed open can still return a connection. Its message must be read before close()
        // releases it.
        const std::string message = connectionMessage(m_database);
        close();
        throw SQLiteDeliveryStoreError::openFailed(opened, message);
    }

    try {
        const int timeout = sqlite3_busy_timeout(m_database, busyTimeoutMilliseconds);
        if (timeout != SQLITE_OK) {
            throw SQLiteDeliveryStoreError::sqlite(timeout, connectionMessage(m_database));
        }
        // These settings come before the schema transaction, because SQLite ignores or refuses
        // such changes inside one.
        execute("PRAGMA foreign_keys=ON;");
        execute("PRAGMA journal_mode=DELETE;");
        execute("PRAGMA secure_delete=ON;");
        execute("PRAGMA synchronous=FULL;");

        std::int32_t version = 0;
        {
            // The block resets this read before the schema transaction begins.
            Statement read(*this, "PRAGMA user_version;");
            read.stepToRow();
            version = read.int32Column(0);
        }
        if (version > schemaVersion) {
            throw SQLiteDeliveryStoreError::unsupportedSchema(version, schemaVersion);
        }
        // A new file reports version 0. The version is stored in the database itself, so it
        // commits or rolls back with the tables and a failed setup starts over at the next open.
        if (version == 0) {
            inTransaction([this] {
                execute(createSourceCursorTable);
                execute(createOutboxTable);
                execute(createDeliveryOrderIndex);
                // This number must stay equal to schemaVersion.
                execute("PRAGMA user_version=1;");
            });
        }

        std::filesystem::permissions(file,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the connection is closed
        // here.
        close();
        throw;
    }
}

SQLiteDeliveryStore::~SQLiteDeliveryStore() {
    close();
}

void SQLiteDeliveryStore::close() {
    // Statements go before their connection. An entry whose prepare failed holds null, which
    // sqlite3_finalize accepts.
    for (auto& [sql, cached] : m_statements) {
        sqlite3_finalize(cached.statement);
    }
    m_statements.clear();
    if (m_database != nullptr) {
        sqlite3_close_v2(m_database);
        m_database = nullptr;
    }
}

SQLiteDeliveryStore::ReadMemo& SQLiteDeliveryStore::currentMemo() {
    // Read before the tables: a commit after this point changes the version the next call sees.
    std::int64_t version = 0;
    {
        Statement read(*this, dataVersion);
        read.stepToRow();
        version = read.int64Column(0);
    }
    if (!m_memo || m_memo->dataVersion != version) {
        m_memo = ReadMemo{version, {}, std::nullopt, std::nullopt};
    }
    return *m_memo;
}

// The same comparisons the claim's statements make.
bool SQLiteDeliveryStore::claimFindsNothing(const EmptyClaim& claim, Date now) const {
    const double seconds = secondsSince1970(now);
    return !(claim.oldestAvailableAt && *claim.oldestAvailableAt <= seconds) &&
           !(claim.earliestLeaseEnd && *claim.earliestLeaseEnd <= seconds) &&
           !(claim.oldestEnqueuedAt && *claim.oldestEnqueuedAt < seconds - m_retentionInterval);
}

std::optional<StoredCursor> SQLiteDeliveryStore::cursor(const std::string& sourceKey) {
    std::lock_guard guard(m_lock);
    ReadMemo& memo = currentMemo();
    if (const auto known = memo.cursors.find(sourceKey); known != memo.cursors.end()) {
        return known->second;
    }
    Statement read(*this, selectCursor);
    read.bind(1, sourceKey);
    std::optional<StoredCursor> result;
    if (read.step()) {
        result = StoredCursor{sourceKey, read.int64Column(0) != 0,
                              DatabaseCursor{read.doubleColumn(1), read.int64Column(2)}, read.dateColumn(3)};
    }
    memo.cursors.emplace(sourceKey, result);
    return result;
}

void SQLiteDeliveryStore::saveCursor(const DatabaseCursor& cursor, const std::string& sourceKey,
                                     Date updatedAt) {
    std::lock_guard guard(m_lock);
    m_memo.reset();
    inTransaction([&] { upsertCursor(cursor, sourceKey, updatedAt); });
}

void SQLiteDeliveryStore::upsertCursor(const DatabaseCursor& cursor, const std::string& sourceKey,
                                       Date updatedAt) {
    Statement upsert(*this, upsertCursorStatement);
    upsert.bind(1, sourceKey);
    // Rows are written only here, so each stored cursor is marked initialized.
    upsert.bind(2, std::int64_t{1});
    upsert.bind(3, cursor.deliveredDate);
    upsert.bind(4, cursor.recordID);
    upsert.bind(5, updatedAt);
    upsert.step();
}

void SQLiteDeliveryStore::prune(Date now) {
    Statement remove(*this, pruneOutbox);
    // With a retention of 86400 and now at 200000, rows enqueued before 113600 go and one at
    // exactly 113600 stays.
    remove.bind(1, secondsSince1970(now) - m_retentionInterval);
    remove.step();
}

std::int64_t SQLiteDeliveryStore::enqueue(const std::vector<OutboxCandidate>& candidates,
                                          const DatabaseCursor& advancingCursorTo,
                                          const std::string& sourceKey, Date now) {
    std::lock_guard guard(m_lock);
    for (const OutboxCandidate& candidate : candidates) {
        if (candidate.sourceKey != sourceKey) {
            throw SQLiteDeliveryStoreError::invalidState(
                "Every outbox candidate must use the cursor's source key");
        }
    }
    m_memo.reset();
    return inTransaction([&] {
        prune(now);
        std::int64_t inserted = 0;
        for (const OutboxCandidate& candidate : candidates) {
            Statement insert(*this, insertOutbox);
            insert.bind(1, candidate.deduplicationKey);
            insert.bind(2, candidate.sourceKey);
            insert.bind(3, truncatedToUTF8Bytes(candidate.sourceIdentifier, sourceIdentifierLimit));
            insert.bind(4, candidate.cursor.recordID);
            insert.bind(5, candidate.cursor.deliveredDate);
            insert.bind(6, truncatedToUTF8Bytes(candidate.payload.source, sourceNameLimit));
            insert.bind(7, truncatedToUTF8Bytes(candidate.payload.title, titleLimit));
            insert.bind(8, truncatedToUTF8Bytes(candidate.payload.subtitle, subtitleLimit));
            insert.bind(9, truncatedToUTF8Bytes(candidate.payload.body, bodyLimit));
            insert.bind(10, candidate.enqueuedAt);
            insert.bind(11, candidate.enqueuedAt);
            insert.step();
            inserted += sqlite3_changes64(m_database);
        }
        {
            Statement trim(*this, trimOutbox);
            trim.bind(1, static_cast<std::int32_t>(m_maximumPendingCount));
            trim.step();
        }
        upsertCursor(advancingCursorTo, sourceKey, now);
        return inserted;
    });
}

std::optional<OutboxMessage> SQLiteDeliveryStore::claimNext(Date now, double leaseDuration) {
    std::lock_guard guard(m_lock);
    const ReadMemo& memo = currentMemo();
    if (memo.emptyClaim && claimFindsNothing(*memo.emptyClaim, now)) {
        return std::nullopt;
    }
    const std::int64_t version = memo.dataVersion;
    m_memo.reset();
    std::optional<EmptyClaim> nothingBefore;
    std::optional<OutboxMessage> claimed = inTransaction([&]() -> std::optional<OutboxMessage> {
        {
            Statement expire(*this, expireLeases);
            expire.bind(1, now);
            expire.step();
        }
        prune(now);

        std::optional<std::int64_t> found;
        {
            Statement select(*this, selectClaimable);
            select.bind(1, now);
            if (select.step()) {
                found = select.int64Column(0);
            }
        }
        if (!found) {
            Statement next(*this, selectNextChange);
            next.stepToRow();
            nothingBefore = EmptyClaim{next.optionalDoubleColumn(0), next.optionalDoubleColumn(1),
                                       next.optionalDoubleColumn(2)};
            return std::nullopt;
        }
        const std::int64_t id = *found;

        const double lease =
            std::isnan(leaseDuration) ? minimumLeaseDuration : std::max(leaseDuration, minimumLeaseDuration);
        {
            Statement claim(*this, claimRow);
            claim.bind(1, secondsSince1970(now) + lease);
            claim.bind(2, id);
            claim.step();
            if (sqlite3_changes64(m_database) != 1) {
                throw SQLiteDeliveryStoreError::invalidState("Unable to claim outbox row " +
                                                             std::to_string(id));
            }
        }
        return readMessage(id);
    });
    if (nothingBefore) {
        // Leases ended and pruning are this connection's writes: the other answers are read afresh.
        m_memo = ReadMemo{version, {}, std::nullopt, nothingBefore};
    }
    return claimed;
}

OutboxMessage SQLiteDeliveryStore::readMessage(std::int64_t id) {
    Statement read(*this, selectRow);
    read.bind(1, id);
    read.stepToRow();
    OutboxMessage message;
    message.id = id;
    message.deduplicationKey = read.textColumn(0);
    message.sourceKey = read.textColumn(1);
    message.sourceIdentifier = read.textColumn(2);
    // The cursor takes the date first, while the query returns record_id as column 3 and
    // delivered_date as column 4.
    message.cursor = DatabaseCursor{read.doubleColumn(4), read.int64Column(3)};
    message.payload =
        NotificationPayload{read.textColumn(5), read.textColumn(6), read.textColumn(7), read.textColumn(8)};
    message.enqueuedAt = read.dateColumn(9);
    message.attemptCount = read.int32Column(10);
    message.availableAt = read.dateColumn(11);
    if (!read.isNull(12)) {
        message.leaseUntil = read.dateColumn(12);
    }
    return message;
}

void SQLiteDeliveryStore::markDelivered(std::int64_t id) {
    std::lock_guard guard(m_lock);
    m_memo.reset();
    Statement remove(*this, deleteDelivered);
    remove.bind(1, id);
    remove.step();
    if (sqlite3_changes64(m_database) != 1) {
        throw SQLiteDeliveryStoreError::invalidState(notBeingDelivered(id));
    }
}

void SQLiteDeliveryStore::requeue(std::int64_t id, Date availableAt,
                                  const std::optional<std::string>& lastError) {
    std::lock_guard guard(m_lock);
    m_memo.reset();
    Statement update(*this, requeueRow);
    update.bind(1, availableAt);
    if (lastError) {
        update.bind(2, std::string_view(*lastError));
    } else {
        update.bindNull(2);
    }
    update.bind(3, id);
    update.step();
    if (sqlite3_changes64(m_database) != 1) {
        throw SQLiteDeliveryStoreError::invalidState(notBeingDelivered(id));
    }
}

void SQLiteDeliveryStore::discard(std::int64_t id) {
    std::lock_guard guard(m_lock);
    m_memo.reset();
    Statement remove(*this, deleteRow);
    remove.bind(1, id);
    remove.step();
}

std::int64_t SQLiteDeliveryStore::pendingCount() {
    std::lock_guard guard(m_lock);
    ReadMemo& memo = currentMemo();
    if (!memo.pendingCount) {
        Statement count(*this, countRows);
        count.stepToRow();
        memo.pendingCount = count.int64Column(0);
    }
    return *memo.pendingCount;
}

} // namespace quillmark
