/*
 * These tests drive SQLiteDeliveryStore against a real database file and check the result through
 * the store's own answers, a second raw connection or the bytes on disk. A row's path is enqueue,
 * then a claim that leases the oldest row, then markDelivered, requeue or discard. One enqueue
 * also prunes by age, trims by count and moves the source's cursor, and a failure undoes all of
 * it. The current time is an argument of these calls, so leases, retries and retention run out
 * without waiting. Within a test the state lives in the file at the fixture's path, which is why
 * loops over cases delete it or empty the queue between rounds.
 */
#include "core/delivery/OutboxTestSupport.hpp"
#include "delivery/SQLiteDeliveryStore.hpp"
#include "support/TemporaryDirectory.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <sys/stat.h>

namespace quillmark {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of the
// error type itself. Inside the anonymous namespace below it would not be found, and a failed
// comparison would not print the error's text.
void PrintTo(const SQLiteDeliveryStoreError& error, std::ostream* stream) {
    *stream << error.what();
}

namespace {

using testing::at;
using testing::makeCandidate;
using testing::RawDatabase;

// Times in the tests are offsets in seconds from this value. At this size a double still holds
// offsets such as 0.5 or 90.5 exactly, so times can be compared with plain equality.
constexpr double base = 1'700'000'000.0;
// One character but three bytes in UTF-8. The byte limits in the cutting test count all three, so
// a text cut to 512 bytes keeps 509 of its own.
const std::string ellipsis = "\xE2\x80\xA6";

std::string repeat(std::string_view piece, std::size_t count) {
    std::string result;
    for (std::size_t i = 0; i < count; ++i) {
        result += piece;
    }
    return result;
}

// Runs the operation and hands back the store error it threw, so that a test can compare kind,
// code and message. Any other exception type passes through and fails the test by itself.
template <typename Operation> SQLiteDeliveryStoreError errorOf(Operation&& operation) {
    try {
        operation();
    } catch (const SQLiteDeliveryStoreError& error) {
        return error;
    }
    // This records a failure without leaving the test; the placeholder returned next lets the
    // caller's comparison run and fail as well.
    ADD_FAILURE() << "the operation did not fail";
    return SQLiteDeliveryStoreError::invalidState("<no error>");
}

// Reads in binary mode so that the comparison is byte for byte. A path that cannot be opened gives
// an empty string rather than an error, so a search for absent text means something only if the
// file is known to exist.
std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

unsigned mode(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0);
    // st_mode also carries the file type. The mask keeps just the permission, set-id and sticky
    // bits, so the result compares directly with values such as 0600.
    return status.st_mode & 07777;
}

// Error equality includes the message, so this text has to match the store's wording exactly, row
// id included.
SQLiteDeliveryStoreError notBeingDelivered(std::int64_t id) {
    return SQLiteDeliveryStoreError::invalidState("Outbox row " + std::to_string(id) +
                                                  " is not being delivered");
}

// GoogleTest builds a new fixture for each test, so tests share no file. Cases looped inside one
// test do share it.
class SQLiteDeliveryStoreTest : public ::testing::Test {
protected:
    // Each call makes a separate store on the same file. Used as a temporary, as in
    // open()->enqueue(...), the store is destroyed at the end of the statement, so a later open is
    // a true reopening.
    std::unique_ptr<SQLiteDeliveryStore> open(std::int64_t maximumPendingCount = 1000,
                                              double retentionInterval = 86400.0) {
        return std::make_unique<SQLiteDeliveryStore>(path, maximumPendingCount, retentionInterval);
    }

    // Reads over its own short-lived connection, so it sees what has been committed and not what a
    // store may hold in memory. Ordering by id gives the order of insertion.
    std::vector<std::string> keys() {
        return RawDatabase(path).texts("SELECT deduplication_key FROM outbox ORDER BY id;");
    }

    // Must be declared before path, whose initialiser uses it; members are initialised in the
    // order of declaration.
    testing::TemporaryDirectory directory;
    // The file lies two folders deep, so the first open on a new path has to create the folders
    // too. The space in the folder name is part of what is tested.
    std::filesystem::path path = directory / "Application Support" / "Quillmark" / "delivery.sqlite3";
    const std::string source = notificationCenterSourceKey;
};

TEST_F(SQLiteDeliveryStoreTest, newFileGetsSchemaVersionOneAndPrivateModes) {
    open();
    RawDatabase raw(path);
    EXPECT_EQ(raw.integer("PRAGMA user_version;"), 1);
    // The name filter leaves out SQLite's internal objects, such as the indexes it creates by
    // itself for unique columns. What remains is exactly what the schema declares.
    EXPECT_EQ(raw.texts("SELECT name FROM sqlite_master WHERE type IN ('table', 'index') AND name NOT LIKE "
                        "'sqlite_%' ORDER BY name;"),
              (std::vector<std::string>{"outbox", "outbox_delivery_order", "source_cursor"}));
    // Column order matters in an index: sorting by seqno checks that state comes first, then the
    // due time, then the id as tie-breaker.
    EXPECT_EQ(raw.texts("SELECT name FROM pragma_index_info('outbox_delivery_order') ORDER BY seqno;"),
              (std::vector<std::string>{"state", "available_at", "id"}));
    EXPECT_EQ(mode(path.parent_path()), 0700u);
    EXPECT_EQ(mode(path), 0600u);
}

TEST_F(SQLiteDeliveryStoreTest, reopeningKeepsRowsAndCursorAndTightensModes) {
    // The temporary store is gone after this statement, so the modes are loosened while the store
    // has no open connection to the file.
    open()->enqueue({makeCandidate("a", base)}, {5.0, 5}, source, at(base));
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms::all);
    // The file is now 0740 and its folder 0777. Opening must bring both back to 0600 and 0700, not
    // just set modes when it creates them.
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_all | std::filesystem::perms::group_read);

    auto store = open();
    EXPECT_EQ(store->pendingCount(), 1);
    EXPECT_EQ(store->cursor(source)->cursor, (DatabaseCursor{5.0, 5}));
    EXPECT_EQ(RawDatabase(path).integer("PRAGMA user_version;"), 1);
    EXPECT_EQ(mode(path.parent_path()), 0700u);
    EXPECT_EQ(mode(path), 0600u);
}

TEST_F(SQLiteDeliveryStoreTest, newerSchemaIsRefusedAndTheFileLeftUntouched) {
    std::filesystem::create_directories(path.parent_path());
    {
        // The block closes this connection before the bytes are read, so the snapshot below is of
        // a file at rest.
        RawDatabase raw(path);
        raw.execute(
            "CREATE TABLE later (value TEXT); INSERT INTO later VALUES ('kept'); PRAGMA user_version=2;");
    }
    // Mode 0640 is deliberately looser than what a normal open leaves behind, so a change of mode
    // by the refused open would show.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    const std::string before = fileBytes(path);

    // The first number is the version found in the file, the second the one the store supports.
    EXPECT_EQ(errorOf([&] { open(); }), SQLiteDeliveryStoreError::unsupportedSchema(2, 1));
    EXPECT_EQ(fileBytes(path), before);
    // The modes are not tightened either, so the version has to be checked before anything about
    // the file is changed.
    EXPECT_EQ(mode(path), 0640u);
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal"));
}

TEST_F(SQLiteDeliveryStoreTest, unusableFilesFailToOpen) {
    // Not a database: the first PRAGMA fails and the bytes stay as they were.
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before it is read back.
    std::ofstream(path) << repeat("this is not a database file ", 100);
    const std::string before = fileBytes(path);
    // SQLite opens a file without reading it, so foreign content is noticed only by the first
    // statement. That is why the kind is sqlite here and openFailed for the folder below.
    const SQLiteDeliveryStoreError notADatabase = errorOf([&] { open(); });
    EXPECT_EQ(notADatabase.kind(), SQLiteDeliveryStoreError::Kind::sqlite);
    EXPECT_EQ(notADatabase.code(), SQLITE_NOTADB);
    EXPECT_EQ(fileBytes(path), before);

    // A folder where the file should be: the open itself fails.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    const SQLiteDeliveryStoreError folder = errorOf([&] { open(); });
    EXPECT_EQ(folder.kind(), SQLiteDeliveryStoreError::Kind::openFailed);
    EXPECT_EQ(folder.code(), SQLITE_CANTOPEN);
    EXPECT_FALSE(folder.message().empty());

    // A file where the folder should be: the file system's own error comes through.
    const std::filesystem::path blocked = directory / "plain-file";
    std::ofstream(blocked) << "x";
    EXPECT_THROW(SQLiteDeliveryStore(blocked / "delivery.sqlite3"), std::filesystem::filesystem_error);
}

TEST_F(SQLiteDeliveryStoreTest, maximumPendingCountIsKeptWithinOneAndInt32Max) {
    struct Case {
        std::int64_t given;
        std::vector<std::string> kept;
    };
    // Values below 1 count as 1, so the newest row survives even for the smallest 64-bit integer.
    // With a limit of 2, "a" goes because its enqueue time, base, is the oldest. Cut to 32 bits,
    // the two values around 2^32 would turn into 0 and 1 and cost "a" and "b" their place.
    const Case cases[] = {
        {0, {"c"}},
        {-5, {"c"}},
        {std::numeric_limits<std::int64_t>::min(), {"c"}},
        {2, {"b", "c"}},
        // Larger values must not wrap when bound as a 32-bit integer.
        {std::int64_t{1} << 32, {"a", "b", "c"}},
        {(std::int64_t{1} << 32) + 1, {"a", "b", "c"}},
        {std::numeric_limits<std::int64_t>::max(), {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // The store of the previous round was a temporary and is already closed, so the file can
        // be removed and the next open starts with an empty queue.
        std::filesystem::remove(path);
        open(c.given)->enqueue(
            {makeCandidate("a", base), makeCandidate("b", base + 1), makeCandidate("c", base + 2)}, {3.0, 3},
            source, at(base + 3));
        EXPECT_EQ(keys(), c.kept);
    }
}

TEST_F(SQLiteDeliveryStoreTest, retentionIsAtLeastSixtySeconds) {
    struct Case {
        double given;
        double effective;
    };
    // NaN needs its own case because every ordered comparison with it is false, so a minimum
    // written the wrong way round would let it through.
    const Case cases[] = {
        {10.0, 60.0}, {0.0, 60.0}, {-100.0, 60.0}, {std::nan(""), 60.0}, {120.0, 120.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::filesystem::remove(path);
        auto store = open(1000, c.given);
        store->enqueue({makeCandidate("a", base)}, {1.0, 1}, source, at(base));
        // A row is pruned once it is older than the retention, not when it is exactly that old.
        store->enqueue({}, {1.0, 1}, source, at(base + c.effective));
        EXPECT_EQ(store->pendingCount(), 1);
        // A claim prunes before it picks. With 10 given, 60 applies: at base + 60 the row is still
        // counted, at base + 61 it is a second too old and is deleted although it was queued and
        // due.
        EXPECT_FALSE(store->claimNext(at(base + c.effective + 1), 60).has_value());
        EXPECT_EQ(store->pendingCount(), 0);
    }
}

TEST_F(SQLiteDeliveryStoreTest, leaseIsAtLeastOneSecond) {
    struct Case {
        double given;
        double effective;
    };
    // Shorter leases, negative ones and NaN are raised to one second; longer ones are kept with
    // their fraction. For example, 90.5 claimed at base + 10 runs until base + 100.5.
    const Case cases[] = {
        {0.0, 1.0}, {-30.0, 1.0}, {0.25, 1.0}, {std::nan(""), 1.0}, {1.0, 1.0}, {90.5, 90.5},
    };
    auto store = open();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // A new key each round, since a key that is still in the queue would be skipped. The row
        // is also delivered at the end of the round, because a leased row would block the next
        // claim.
        const std::string key = "lease-" + std::to_string(index++);
        store->enqueue({makeCandidate(key, base)}, {1.0, 1}, source, at(base));
        const auto message = store->claimNext(at(base + 10), c.given);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->deduplicationKey, key);
        EXPECT_EQ(message->leaseUntil, at(base + 10 + c.effective));
        store->markDelivered(message->id);
    }
}

TEST_F(SQLiteDeliveryStoreTest, enqueueStoresTheCandidateAndAdvancesTheCursor) {
    auto store = open();
    EXPECT_FALSE(store->cursor(source).has_value());
    // The candidate's own position has record id -42 while the cursor passed to enqueue has 42, so
    // mixing up the two would show. The long fraction checks that a double comes back from the
    // database unchanged.
    const OutboxCandidate candidate{"nc-42",
                                    source,
                                    "com.apple.mail",
                                    {754000000.123456789, -42},
                                    {"Mail", "Lunch?", "From Ana", "Shall we meet at noon?"},
                                    at(base + 0.5)};
    EXPECT_EQ(store->enqueue({candidate}, {754000000.123456789, 42}, source, at(base + 2)), 1);
    EXPECT_EQ(store->cursor(source), (StoredCursor{source, true, {754000000.123456789, 42}, at(base + 2)}));
    EXPECT_EQ(store->pendingCount(), 1);

    const auto message = store->claimNext(at(base + 3), 30);
    ASSERT_TRUE(message.has_value());
    // The id is taken from the result because the test does not fix it. Enqueue time and due time
    // are both the candidate's base + 0.5, not the base + 2 of the call. The lease ends at base +
    // 3 + 30.
    EXPECT_EQ(*message, (OutboxMessage{message->id,
                                       "nc-42",
                                       source,
                                       "com.apple.mail",
                                       {754000000.123456789, -42},
                                       candidate.payload,
                                       at(base + 0.5),
                                       1,
                                       at(base + 0.5),
                                       at(base + 33)}));
    // A leased row still counts as pending; it leaves the count only once it is delivered.
    EXPECT_EQ(store->pendingCount(), 1);
    store->markDelivered(message->id);
    EXPECT_EQ(store->pendingCount(), 0);
    EXPECT_FALSE(store->claimNext(at(base + 4), 30).has_value());
}

TEST_F(SQLiteDeliveryStoreTest, knownDeduplicationKeyIsSkippedButTheCursorStillMoves) {
    auto store = open();
    ASSERT_EQ(store->enqueue({makeCandidate("same", base, {1.0, 1}, {"Mail", "first", "", ""})}, {1.0, 1},
                             source, at(base)),
              1);
    // The return value counts the rows inserted, not the candidates given: "same" is skipped and
    // "other" goes in, which makes 1.
    EXPECT_EQ(store->enqueue({makeCandidate("same", base + 5, {2.0, 2}, {"Mail", "second", "", ""}),
                              makeCandidate("other", base + 5, {3.0, 3})},
                             {3.0, 3}, source, at(base + 6)),
              1);
    // Nothing is inserted, yet the cursor has to move to 4. Otherwise a source would be read again
    // and again from before records that are already known.
    EXPECT_EQ(store->enqueue({makeCandidate("same", base + 7)}, {4.0, 4}, source, at(base + 8)), 0);
    // Twice in one list: the first one wins.
    EXPECT_EQ(store->enqueue({makeCandidate("twice", base + 9, {5.0, 5}, {"Mail", "one", "", ""}),
                              makeCandidate("twice", base + 9, {5.0, 6}, {"Mail", "two", "", ""})},
                             {5.0, 6}, source, at(base + 10)),
              1);

    EXPECT_EQ(store->cursor(source)->cursor, (DatabaseCursor{5.0, 6}));
    EXPECT_EQ(store->cursor(source)->updatedAt, at(base + 10));
    EXPECT_EQ(keys(), (std::vector<std::string>{"same", "other", "twice"}));
    // The skipped duplicates must not have touched the stored row: title, cursor and enqueue time
    // are still those of the first enqueue.
    const auto first = store->claimNext(at(base + 20), 30);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->payload.title, "first");
    EXPECT_EQ(first->cursor, (DatabaseCursor{1.0, 1}));
    EXPECT_EQ(first->enqueuedAt, at(base));
    EXPECT_EQ(RawDatabase(path).texts("SELECT title FROM outbox WHERE deduplication_key = 'twice';"),
              (std::vector<std::string>{"one"}));
}

TEST_F(SQLiteDeliveryStoreTest, emptyEnqueueStillPrunesTrimsAndAdvancesTheCursor) {
    open()->enqueue(
        {makeCandidate("old", base), makeCandidate("a", base + 100), makeCandidate("b", base + 101)},
        {1.0, 1}, source, at(base + 101));

    // The limit of 5 plays no part, so this shows pruning alone: at base + 100 the row "old" is
    // 100 seconds old against a retention of 60 and goes.
    EXPECT_EQ(open(5, 60)->enqueue({}, {8.0, 8}, source, at(base + 100)), 0);
    EXPECT_EQ(keys(), (std::vector<std::string>{"a", "b"}));

    // Both remaining rows are within the retention, so this shows trimming alone: a limit of 1
    // keeps "b", enqueued at base + 101, one second after "a".
    auto store = open(1, 60);
    EXPECT_EQ(store->enqueue({}, {9.0, 9}, source, at(base + 100)), 0);
    EXPECT_EQ(keys(), (std::vector<std::string>{"b"}));
    EXPECT_EQ(store->cursor(source), (StoredCursor{source, true, {9.0, 9}, at(base + 100)}));
}

TEST_F(SQLiteDeliveryStoreTest, trimKeepsTheNewestByEnqueueTimeThenId) {
    struct Case {
        const char* name;
        double (*enqueuedAt)(int index);
        std::vector<std::string> removed;
    };
    // 1005 rows against a limit of 1000 means that five must go in each case. With falling times,
    // k1004 has base + 996 and is the oldest although it was inserted last. In the last case the
    // odd rows are a second older than the even ones, and among those equals the lowest ids go
    // first.
    const Case cases[] = {
        {"equal times: the five lowest ids go", [](int) { return base; }, {"k0", "k1", "k2", "k3", "k4"}},
        {"rising times: the five oldest go", [](int i) { return base + i; }, {"k0", "k1", "k2", "k3", "k4"}},
        {"falling times: the five oldest go although their ids are highest",
         [](int i) { return base + 2000 - i; },
         {"k1000", "k1001", "k1002", "k1003", "k1004"}},
        {"times decide before ids",
         [](int i) { return i % 2 == 0 ? base + 1 : base; },
         {"k1", "k3", "k5", "k7", "k9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        std::vector<OutboxCandidate> candidates;
        for (int i = 0; i < 1005; ++i) {
            candidates.push_back(makeCandidate("k" + std::to_string(i), c.enqueuedAt(i), {1.0 * i, i}));
        }
        auto store = open(1000);
        // The result is 1005 although five of these rows are trimmed within the same call, because
        // it counts insertions and not survivors.
        EXPECT_EQ(store->enqueue(candidates, {1004.0, 1004}, source, at(base + 2000)), 1005);
        EXPECT_EQ(store->pendingCount(), 1000);
        const auto kept = keys();
        std::vector<std::string> removed;
        // Walking the candidates in their original order gives the removed keys in insertion
        // order, which is the order the expected lists use.
        for (const OutboxCandidate& candidate : candidates) {
            if (std::find(kept.begin(), kept.end(), candidate.deduplicationKey) == kept.end()) {
                removed.push_back(candidate.deduplicationKey);
            }
        }
        EXPECT_EQ(removed, c.removed);
    }
}

TEST_F(SQLiteDeliveryStoreTest, claimIsStrictlyFirstInFirstOut) {
    auto store = open();
    store->enqueue({makeCandidate("first", base), makeCandidate("second", base + 1)}, {2.0, 2}, source,
                   at(base + 1));

    // The oldest row is leased: the younger, due row has to wait.
    const auto first = store->claimNext(at(base + 10), 30);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->deduplicationKey, "first");
    EXPECT_EQ(first->attemptCount, 1);
    // The lease runs from base + 10 to base + 40, so at base + 39.5 the first row still holds the
    // queue, although "second" has been due since base + 1.
    EXPECT_FALSE(store->claimNext(at(base + 39.5), 30).has_value());

    // Its lease runs out: the same row comes back, one attempt further.
    const auto again = store->claimNext(at(base + 40), 30);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->id, first->id);
    EXPECT_EQ(again->attemptCount, 2);
    EXPECT_EQ(again->leaseUntil, at(base + 70));

    // Requeued for later: nothing is due until it is.
    store->requeue(again->id, at(base + 100), "HTTP 503");
    EXPECT_FALSE(store->claimNext(at(base + 99), 30).has_value());
    const auto retried = store->claimNext(at(base + 100), 30);
    ASSERT_TRUE(retried.has_value());
    EXPECT_EQ(retried->id, first->id);
    // Neither an expired lease nor a requeue resets the count: claims at base + 10, base + 40 and
    // base + 100 make three attempts. Claims that returned nothing did not count.
    EXPECT_EQ(retried->attemptCount, 3);
    EXPECT_EQ(retried->availableAt, at(base + 100));

    store->markDelivered(retried->id);
    const auto second = store->claimNext(at(base + 101), 30);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->deduplicationKey, "second");
    // The row that waited starts at 1, so being held back behind an older row costs it no
    // attempts.
    EXPECT_EQ(second->attemptCount, 1);
}

// An idle engine asks the same questions every second; the answers must still follow the file and
// the clock: another connection's writes, a retry time or the retention running out.
TEST_F(SQLiteDeliveryStoreTest, repeatedQuestionsStillSeeEveryChange) {
    // change runs after the repeated questions and gets the id of the held row. The remaining
    // fields say when to claim next and what claim, count and cursor must then answer.
    struct Case {
        std::string name;
        double retention;
        std::function<void(std::int64_t heldID)> change;
        double claimAt;
        std::optional<std::string> claimed;
        std::int64_t pending;
        DatabaseCursor cursor;
    };
    const auto nothing = [](std::int64_t) {
    };
    const std::vector<Case> cases = {
        {"nothing changed", 86400, nothing, base + 11, std::nullopt, 2, {2.0, 2}},
        {"the held row comes due", 86400, nothing, base + 1000, "held", 2, {2.0, 2}},
        {"the rows outlive the retention", 60, nothing, base + 60.5, std::nullopt, 0, {2.0, 2}},
        {"another store queues a row and moves the cursor",
         86400,
         [&](std::int64_t) {
             // This second store writes while the first one is still open, so the first can learn
             // of the row and the new cursor only from the file.
             SQLiteDeliveryStore other(path);
             other.enqueue({makeCandidate("third", base + 2)}, {3.0, 3}, source, at(base + 2));
         },
         base + 11,
         std::nullopt,
         3,
         {3.0, 3}},
        {"another store discards the held row",
         86400,
         [&](std::int64_t held) { SQLiteDeliveryStore(path).discard(held); },
         base + 11,
         "next",
         1,
         {2.0, 2}},
        {"another connection makes the held row due",
         86400,
         [&](std::int64_t) { RawDatabase(path).execute("UPDATE outbox SET available_at = 0;"); },
         base + 11,
         "held",
         2,
         {2.0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        auto store = open(1000, c.retention);
        store->enqueue({makeCandidate("held", base), makeCandidate("next", base)}, {2.0, 2}, source,
                       at(base));
        const auto held = store->claimNext(at(base + 1), 60);
        ASSERT_TRUE(held.has_value());
        // "held" is queued again but not due before base + 1000. As the oldest row it also blocks
        // "next", so claims return nothing until time or another writer changes something.
        store->requeue(held->id, at(base + 1000), "HTTP 503");
        // The last of these times is the boundary for the case with a retention of 60: rows
        // exactly 60 seconds old are still there, so the count stays 2. The same case then claims
        // at base + 60.5 and finds them gone.
        for (const double now : {base + 10, base + 10.5, base + 60}) {
            EXPECT_FALSE(store->claimNext(at(now), 60).has_value());
            EXPECT_EQ(store->pendingCount(), 2);
            EXPECT_EQ(store->cursor(source)->cursor, (DatabaseCursor{2.0, 2}));
        }

        c.change(held->id);
        // The claim comes before the count because it may prune: in the retention case the count
        // of 0 follows from this call.
        const auto claimed = store->claimNext(at(c.claimAt), 60);
        EXPECT_EQ(claimed ? std::optional<std::string>(claimed->deduplicationKey) : std::nullopt, c.claimed);
        EXPECT_EQ(store->pendingCount(), c.pending);
        EXPECT_EQ(store->cursor(source)->cursor, c.cursor);
    }
}

TEST_F(SQLiteDeliveryStoreTest, leaseExpiryKeepsDueTimeAndLastError) {
    auto store = open();
    store->enqueue({makeCandidate("row", base)}, {1.0, 1}, source, at(base));
    const auto claimed = store->claimNext(at(base + 1), 10);
    ASSERT_TRUE(claimed.has_value());
    store->requeue(claimed->id, at(base + 20), "timed out");
    // The second attempt leases the row until base + 30, the very moment used for the enqueue and
    // the claim below.
    ASSERT_TRUE(store->claimNext(at(base + 20), 10).has_value());

    // Only a claim ends an expired lease; the enqueue in between leaves it alone.
    store->enqueue({}, {1.0, 1}, source, at(base + 30));
    RawDatabase raw(path);
    EXPECT_EQ(raw.texts("SELECT state FROM outbox;"), (std::vector<std::string>{"delivering"}));
    const auto again = store->claimNext(at(base + 30), 10);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->attemptCount, 3);
    // An expired lease is no new failure report: the due time stays at the base + 20 set by the
    // requeue, and so does its error text.
    EXPECT_EQ(again->availableAt, at(base + 20));
    EXPECT_EQ(raw.texts("SELECT last_error FROM outbox;"), (std::vector<std::string>{"timed out"}));
}

TEST_F(SQLiteDeliveryStoreTest, requeueStoresTheErrorTextUncutOrNull) {
    auto store = open();
    store->enqueue({makeCandidate("row", base)}, {1.0, 1}, source, at(base));
    RawDatabase raw(path);
    const std::string longError = repeat("e", 5000);
    struct Case {
        std::optional<std::string> given;
        std::optional<std::string> stored;
    };
    // The order matters. A missing text follows "HTTP 500", so it has to overwrite the old error
    // with NULL and not leave it. The empty string must stay an empty string and not become NULL,
    // which is why the values are read as optionals.
    const Case cases[] = {
        {"HTTP 500", "HTTP 500"}, {std::nullopt, std::nullopt}, {longError, longError}, {"", ""}};
    double now = base;
    for (const Case& c : cases) {
        now += 10;
        const auto claimed = store->claimNext(at(now), 5);
        ASSERT_TRUE(claimed.has_value());
        store->requeue(claimed->id, at(now), c.given);
        EXPECT_EQ(raw.column("SELECT last_error FROM outbox;"),
                  (std::vector<std::optional<std::string>>{c.stored}));
        // Requeuing also ends the lease. The next claim, ten seconds later, is therefore an
        // ordinary claim of a due row.
        EXPECT_EQ(raw.column("SELECT lease_until FROM outbox;"),
                  (std::vector<std::optional<std::string>>{std::nullopt}));
    }
}

TEST_F(SQLiteDeliveryStoreTest, settlingARowThatIsNotBeingDeliveredFails) {
    auto store = open();
    store->enqueue({makeCandidate("queued", base)}, {1.0, 1}, source, at(base));
    const std::int64_t queued = RawDatabase(path).integer("SELECT id FROM outbox;");

    // One id exists but is only queued, the other does not exist. Both get the same error, as
    // settling depends on the row being leased at that moment.
    for (const std::int64_t id : {queued, queued + 1000}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(errorOf([&] { store->markDelivered(id); }), notBeingDelivered(id));
        EXPECT_EQ(errorOf([&] { store->requeue(id, at(base), "x"); }), notBeingDelivered(id));
    }
    EXPECT_EQ(store->pendingCount(), 1);
    EXPECT_EQ(RawDatabase(path).texts("SELECT state FROM outbox;"), (std::vector<std::string>{"queued"}));
    // Unlike the two calls above, discard accepts an id that does not exist and also a row that
    // was never claimed.
    store->discard(queued + 1000);
    store->discard(queued);
    EXPECT_EQ(store->pendingCount(), 0);
}

TEST_F(SQLiteDeliveryStoreTest, aLeasedRowRemovedByPruneOrTrimCannotBeSettled) {
    struct Case {
        const char* name;
        std::int64_t maximumPendingCount;
        double nextEnqueueAt;
    };
    // In the first case the limit of 1 leaves room for just the newer row. In the second, the old
    // row is 86401 seconds old against the default retention of 86400. A lease protects against
    // neither.
    const Case cases[] = {
        {"trimmed", 1, base + 10},
        {"pruned", 1000, base + 86400 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        auto store = open(c.maximumPendingCount);
        store->enqueue({makeCandidate("leased", base)}, {1.0, 1}, source, at(base));
        const auto claimed = store->claimNext(at(base + 1), 3600);
        ASSERT_TRUE(claimed.has_value());
        store->enqueue({makeCandidate("newer", c.nextEnqueueAt)}, {2.0, 2}, source, at(c.nextEnqueueAt));
        EXPECT_EQ(keys(), (std::vector<std::string>{"newer"}));

        EXPECT_EQ(errorOf([&] { store->markDelivered(claimed->id); }), notBeingDelivered(claimed->id));
        EXPECT_EQ(errorOf([&] { store->requeue(claimed->id, at(base), std::nullopt); }),
                  notBeingDelivered(claimed->id));
        // Discarding a row that has already gone is no error, and the count below shows that the
        // newer row was not taken in its place.
        EXPECT_NO_THROW(store->discard(claimed->id));
        EXPECT_EQ(store->pendingCount(), 1);
    }
}

TEST_F(SQLiteDeliveryStoreTest, textsAreCutToTheColumnLimits) {
    // set puts the text into one field of the candidate and get reads the same field from the
    // claimed message, so one loop covers them all.
    struct Case {
        const char* field;
        void (*set)(OutboxCandidate&, const std::string&);
        std::string (*get)(const OutboxMessage&);
        std::string given;
        std::string stored;
    };
    const std::string eAcute = "\xC3\xA9";
    // The limits include the ellipsis: 3797 + 3 = 3800 bytes for the body, 509 + 3 = 512 for the
    // title, 253 + 3 = 256 for the source. A text of exactly the limit stays whole. A cut falls
    // between characters: 510 two-byte letters and the ellipsis make 1023 bytes, and one more
    // letter would make 1025.
    const Case cases[] = {
        {"body", [](OutboxCandidate& c, const std::string& t) { c.payload.body = t; },
         [](const OutboxMessage& m) { return m.payload.body; }, repeat("a", 5000),
         repeat("a", 3797) + ellipsis},
        {"body", [](OutboxCandidate& c, const std::string& t) { c.payload.body = t; },
         [](const OutboxMessage& m) { return m.payload.body; }, repeat("a", 3800), repeat("a", 3800)},
        {"title", [](OutboxCandidate& c, const std::string& t) { c.payload.title = t; },
         [](const OutboxMessage& m) { return m.payload.title; }, repeat("t", 512), repeat("t", 512)},
        {"title", [](OutboxCandidate& c, const std::string& t) { c.payload.title = t; },
         [](const OutboxMessage& m) { return m.payload.title; }, repeat("t", 513),
         repeat("t", 509) + ellipsis},
        {"subtitle", [](OutboxCandidate& c, const std::string& t) { c.payload.subtitle = t; },
         [](const OutboxMessage& m) { return m.payload.subtitle; }, repeat(eAcute, 600),
         repeat(eAcute, 510) + ellipsis},
        {"source", [](OutboxCandidate& c, const std::string& t) { c.payload.source = t; },
         [](const OutboxMessage& m) { return m.payload.source; }, repeat("s", 257),
         repeat("s", 253) + ellipsis},
        {"source identifier", [](OutboxCandidate& c, const std::string& t) { c.sourceIdentifier = t; },
         [](const OutboxMessage& m) { return m.sourceIdentifier; }, repeat("i", 600),
         repeat("i", 509) + ellipsis},
        // The deduplication key is never cut; its limit counts characters, not bytes.
        {"deduplication key", [](OutboxCandidate& c, const std::string& t) { c.deduplicationKey = t; },
         [](const OutboxMessage& m) { return m.deduplicationKey; }, repeat(eAcute, 512), repeat(eAcute, 512)},
    };
    auto store = open();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        OutboxCandidate candidate = makeCandidate("key-" + std::to_string(index++), base);
        c.set(candidate, c.given);
        ASSERT_EQ(store->enqueue({candidate}, {1.0, 1}, source, at(base)), 1);
        const auto message = store->claimNext(at(base), 30);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(c.get(*message), c.stored);
        // Empties the queue; otherwise this leased row would hold back the next case's row.
        store->markDelivered(message->id);
    }
}

TEST_F(SQLiteDeliveryStoreTest, longSourceKeysAreKeptWhole) {
    auto store = open();
    // 1400 characters, far beyond the limits for texts. A shortened key could make two sources
    // share one cursor, and a lookup by the full key would no longer find it.
    const std::string key = repeat("source-", 200);
    store->enqueue({makeCandidate("a", base, {1.0, 1}, {}, key)}, {1.0, 1}, key, at(base));
    EXPECT_EQ(store->cursor(key)->sourceKey, key);
    EXPECT_EQ(store->claimNext(at(base), 30)->sourceKey, key);
}

TEST_F(SQLiteDeliveryStoreTest, aCandidateOfAnotherSourceWritesNothing) {
    auto store = open();
    store->enqueue({makeCandidate("before", base)}, {1.0, 1}, source, at(base));
    // Comparing the whole file is stricter than comparing rows: it also shows pages rewritten
    // without a visible change.
    const std::string before = fileBytes(path);

    EXPECT_EQ(
        errorOf([&] {
            // The valid candidate comes first, so its absence afterwards shows that the list is
            // refused as a whole and not from the first wrong entry on.
            store->enqueue({makeCandidate("mine", base + 1),
                            makeCandidate("theirs", base + 1, {2.0, 2}, {}, "other-source-v1")},
                           {2.0, 2}, source, at(base + 1));
        }),
        SQLiteDeliveryStoreError::invalidState("Every outbox candidate must use the cursor's source key"));
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_EQ(keys(), (std::vector<std::string>{"before"}));
    EXPECT_EQ(store->cursor(source)->cursor, (DatabaseCursor{1.0, 1}));
}

TEST_F(SQLiteDeliveryStoreTest, aBadDeduplicationKeyRollsTheWholeEnqueueBack) {
    // An empty key breaks the lower bound. The other two break the upper one by a single
    // character; the last has 1026 bytes but fails for its 513 characters, as 512 of the same
    // letter are accepted.
    const std::string cases[] = {"", repeat("k", 513), repeat("\xC3\xA9", 513)};
    auto store = open(2);
    store->enqueue({makeCandidate("old-1", base), makeCandidate("old-2", base)}, {1.0, 1}, source, at(base));
    for (const std::string& key : cases) {
        SCOPED_TRACE(key.size());
        const SQLiteDeliveryStoreError error = errorOf([&] {
            // The call's time makes both old rows 86410 seconds old, beyond the retention of
            // 86400. A successful call would have pruned them, so their survival shows that the
            // deletion was undone too.
            store->enqueue({makeCandidate("fine", base + 5), makeCandidate(key, base + 5)}, {2.0, 2}, source,
                           at(base + 86400 + 10));
        });
        EXPECT_EQ(error.kind(), SQLiteDeliveryStoreError::Kind::sqlite);
        EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
        // Neither the prune, the insert of "fine" nor the cursor stayed.
        EXPECT_EQ(keys(), (std::vector<std::string>{"old-1", "old-2"}));
        EXPECT_EQ(store->cursor(source), (StoredCursor{source, true, {1.0, 1}, at(base)}));
    }
    // The store is still usable.
    EXPECT_EQ(store->enqueue({makeCandidate("fine", base + 5)}, {2.0, 2}, source, at(base + 6)), 1);
    // Three rows meet the limit of 2. The old rows have equal enqueue times, so the lower id
    // decides and "old-1" goes.
    EXPECT_EQ(keys(), (std::vector<std::string>{"old-2", "fine"}));
}

TEST_F(SQLiteDeliveryStoreTest, cursorsAreKeptPerSource) {
    auto store = open();
    EXPECT_FALSE(store->cursor(source).has_value());
    store->saveCursor({700000000.000001, 7}, source, at(base));
    store->saveCursor({-1.5, -9}, "other-v1", at(base + 1));
    // A second save for the same source replaces the first, while the other source keeps its own
    // values, negative ones included.
    store->saveCursor({700000001.5, 8}, source, at(base + 2));
    EXPECT_EQ(store->cursor(source), (StoredCursor{source, true, {700000001.5, 8}, at(base + 2)}));
    EXPECT_EQ(store->cursor("other-v1"), (StoredCursor{"other-v1", true, {-1.5, -9}, at(base + 1)}));
    EXPECT_FALSE(store->cursor("never-v1").has_value());
}

TEST_F(SQLiteDeliveryStoreTest, pendingCountCountsQueuedAndLeasedRows) {
    auto store = open();
    EXPECT_EQ(store->pendingCount(), 0);
    store->enqueue({makeCandidate("a", base), makeCandidate("b", base), makeCandidate("c", base)}, {1.0, 1},
                   source, at(base));
    // Claiming leases one of the three rows without removing it, so the count stays 3.
    ASSERT_TRUE(store->claimNext(at(base), 30).has_value());
    EXPECT_EQ(store->pendingCount(), 3);
}

TEST_F(SQLiteDeliveryStoreTest, deliveredAndDiscardedTextIsGoneFromTheFile) {
    struct Case {
        const char* name;
        std::string body;
        bool deliver;
    };
    const Case cases[] = {
        {"short body, delivered", "short-secret-body-7f3a", true},
        {"full-size body, delivered", repeat("long-secret-body-91c2 ", 200), true},
        {"short body, discarded", "discarded-secret-body-44e0", false},
    };
    auto store = open();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the first word of the body. Without a space, find returns npos and substr yields
        // the whole body. The long body has 4400 characters and is cut when stored, so only a
        // piece from its start can be searched for.
        const std::string marker = c.body.substr(0, c.body.find(' '));
        // The second row remains in the table during the checks, so the deleted text must vanish
        // without the table becoming empty.
        store->enqueue({makeCandidate("secret-" + std::to_string(index++), base, {1.0, 1},
                                      {"Messages", "secret-title-" + marker, "", c.body}),
                        makeCandidate("stays-" + std::to_string(index++), base)},
                       {1.0, 1}, source, at(base));
        // Without this check the searches below could pass for the wrong reason, for instance if
        // committed rows were kept in a side file that is not read here.
        ASSERT_NE(fileBytes(path).find(marker), std::string::npos) << "the text is in the file while queued";
        const auto claimed = store->claimNext(at(base), 30);
        ASSERT_TRUE(claimed.has_value());
        if (c.deliver) {
            store->markDelivered(claimed->id);
        } else {
            store->discard(claimed->id);
        }
        const std::string bytes = fileBytes(path);
        // Deleting a row in SQLite normally just marks its space as free and leaves the old bytes
        // there. The text is gone only if the store has the freed content overwritten.
        EXPECT_EQ(bytes.find(marker), std::string::npos);
        EXPECT_EQ(bytes.find("secret-title-"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal"));
        // Clear the row that stayed, so the next case starts from an empty queue.
        store->discard(claimed->id + 1);
    }
}

// Each unequal pair differs in one part alone: message, code, kind or found version. The other
// tests compare whole errors and rely on equality noticing each of these.
TEST(SQLiteDeliveryStoreError, equalityComparesKindAndPayload) {
    using E = SQLiteDeliveryStoreError;
    EXPECT_EQ(E::sqlite(19, "constraint"), E::sqlite(19, "constraint"));
    EXPECT_NE(E::sqlite(19, "constraint"), E::sqlite(19, "other"));
    EXPECT_NE(E::sqlite(19, "constraint"), E::sqlite(5, "constraint"));
    EXPECT_NE(E::sqlite(14, "x"), E::openFailed(14, "x"));
    EXPECT_EQ(E::unsupportedSchema(2, 1), E::unsupportedSchema(2, 1));
    EXPECT_NE(E::unsupportedSchema(2, 1), E::unsupportedSchema(3, 1));
    EXPECT_NE(E::invalidState("a"), E::invalidState("b"));
}

} // namespace
} // namespace quillmark
