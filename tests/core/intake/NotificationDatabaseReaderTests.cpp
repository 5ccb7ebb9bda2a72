#include "intake/NotificationCursorStartPolicy.hpp"
#include "intake/NotificationDatabaseReader.hpp"
#include "support/NotificationDatabaseBuilder.hpp"
#include "support/TemporaryDirectory.hpp"

#include <atomic>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

namespace quillmark {
namespace {

using testing::NotificationDatabaseBuilder;
using testing::TemporaryDirectory;
using Row = NotificationDatabaseBuilder::Row;

// Keeps the order of the records, so a comparison with an id list also checks the sorting.
std::vector<std::int64_t> ids(const std::vector<NotificationDatabaseRecord>& records) {
    std::vector<std::int64_t> result;
    for (const auto& record : records) {
        result.push_back(record.id);
    }
    return result;
}

// Lets other exception types through, which fails the test. The error built at the end is only a
// placeholder after ADD_FAILURE; its code of -1 matches none of the SQLite codes the tests expect.
template <class Body> NotificationDatabaseError catchError(Body body) {
    try {
        body();
    } catch (const NotificationDatabaseError& error) {
        return error;
    }
    ADD_FAILURE() << "no NotificationDatabaseError";
    return NotificationDatabaseError(NotificationDatabaseError::Kind::openFailed, -1, "");
}

// The folder is declared before the builder because the builder needs its path. Destruction runs
// the other way round, so the builder is gone before the folder is.
class NotificationDatabaseReaderTest : public ::testing::Test {
protected:
    TemporaryDirectory folder;
    NotificationDatabaseBuilder builder{folder.path()};
};

TEST_F(NotificationDatabaseReaderTest, readsRecordsAfterTheCursorInCursorOrder) {
    const auto mail = builder.appID("com.apple.mail");
    // The ids deliberately disagree with the dates, so sorting by id alone would give 2, 3, 7, 10
    // instead of the expected 7, 3, 10, 2.
    builder.insert(Row{10, mail, {{1}}, 500.0});
    builder.insert(Row{3, mail, {{2}}, 500.0}); // same date: the record id decides
    builder.insert(Row{7, mail, {{3}}, 100.0});
    builder.insert(Row{8, mail, {{4}}, std::nullopt}); // never read
    builder.insert(Row{2, mail, {{5}}, 900.5});

    NotificationDatabaseReader reader(builder.databasePath());
    // The latest position belongs to the greatest date, not to the greatest id: record 2 wins over
    // record 10, and record 8 has no date and does not count.
    EXPECT_EQ(reader.latestCursor(), (DatabaseCursor{900.5, 2}));

    const auto all = reader.records(DatabaseCursor{0.0, 0}, 250);
    EXPECT_EQ(ids(all), (std::vector<std::int64_t>{7, 3, 10, 2}));
    EXPECT_EQ(all[0].identifier, "com.apple.mail");
    EXPECT_EQ(all[0].plistData, (std::vector<std::uint8_t>{3}));
    EXPECT_EQ(all[0].deliveredDate, 100.0);

    struct Case {
        DatabaseCursor after;
        std::int32_t limit;
        std::vector<std::int64_t> expected;
    };
    // The id matters only between equal dates. In the last case the cursor's id of 1000 is above
    // all ids in the table, yet 3, 10 and 2 are returned because their dates are later than 499.9.
    const Case cases[] = {
        {{500.0, 3}, 250, {10, 2}}, // a cursor on the first of two equal dates returns the second
        {{500.0, 10}, 250, {2}},    // the record at the cursor itself is not returned again
        {{100.0, 7}, 2, {3, 10}},
        {{0.0, 0}, 1, {7}},
        {{0.0, 0}, 0, {7}}, // limit 0 and below still read one
        {{0.0, 0}, -4, {7}},
        {{900.5, 2}, 250, {}},
        {{499.9, 1000}, 250, {3, 10, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(reader.records(c.after, c.limit)), c.expected)
            << c.after.deliveredDate << "/" << c.after.recordID << " limit " << c.limit;
    }
}

TEST_F(NotificationDatabaseReaderTest, emptyOrUndatedDatabaseHasTheEmptyPosition) {
    NotificationDatabaseReader reader(builder.databasePath());
    EXPECT_EQ(reader.latestCursor(), (DatabaseCursor{0.0, 0}));
    EXPECT_TRUE(reader.records({0.0, 0}, 250).empty());

    builder.insert(Row{std::nullopt, builder.appID("a"), {{1}}, std::nullopt});
    builder.insert(Row{std::nullopt, std::nullopt, {{1}}, std::nullopt});
    EXPECT_EQ(reader.latestCursor(), (DatabaseCursor{0.0, 0}));
    // Even a cursor far below any real date does not bring up undated rows, so they are left out
    // for having no date and not because of where the cursor stands.
    EXPECT_TRUE(reader.records({-1e300, 0}, 250).empty());
}

// A payload may have up to 1,048,576 bytes. With one byte more the record is still returned, but
// its data is empty, so an oversized notification cannot hold up the ones behind it. Invalid UTF-8
// in an identifier is replaced by U+FFFD, the bytes EF BF BD, and a missing app row gives an empty
// identifier.
TEST_F(NotificationDatabaseReaderTest, identifiersAndPayloadBounds) {
    const auto app = builder.appID("com.example.chat");
    struct Case {
        std::optional<std::int64_t> appID;
        std::optional<std::vector<std::uint8_t>> data;
        std::string identifier;
        std::size_t keptBytes;
    };
    const Case cases[] = {
        {app, std::vector<std::uint8_t>(1'048'576, 0xAB), "com.example.chat", 1'048'576},
        {app, std::vector<std::uint8_t>(1'048'577, 0xAB), "com.example.chat", 0},
        {app, std::vector<std::uint8_t>{}, "com.example.chat", 0},
        {app, std::nullopt, "com.example.chat", 0},
        {std::nullopt, std::vector<std::uint8_t>{9}, "", 1}, // no app row
        {424242, std::vector<std::uint8_t>{9}, "", 1},       // an app id without its row
        {builder.appID("com.example.\xFF"), std::vector<std::uint8_t>{9}, "com.example.\xEF\xBF\xBD", 1},
    };
    double date = 1.0;
    for (const Case& c : cases) {
        // The rising dates 1.0, 2.0 and so on make the records come back in the order of the
        // cases, which the comparison by index below relies on.
        builder.insert(Row{std::nullopt, c.appID, c.data, date++});
    }
    NotificationDatabaseReader reader(builder.databasePath());
    const auto records = reader.records({0.0, 0}, 250);
    // Shows that no case loses its record, and has to be fatal because the loop uses the same
    // index for both lists.
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].identifier, cases[i].identifier) << i;
        EXPECT_EQ(records[i].plistData.size(), cases[i].keptBytes) << i;
        // The case without data holds std::nullopt, which must not be dereferenced; it expects 0
        // bytes and is skipped here.
        if (cases[i].keptBytes > 0) {
            EXPECT_EQ(records[i].plistData, *cases[i].data) << i;
        }
    }
}

TEST_F(NotificationDatabaseReaderTest, openFailures) {
    // A symbolic link in place of the file is refused even though its target is a good database.
    TemporaryDirectory elsewhere;
    NotificationDatabaseBuilder real(elsewhere.path());
    real.insertNotification("a", {"A", "t", {}, "b"}, 1.0);
    builder.replaceWithSymbolicLink(real.databasePath());
    auto error = catchError([&] { NotificationDatabaseReader reader(builder.databasePath()); });
    EXPECT_EQ(error.kind(), NotificationDatabaseError::Kind::openFailed);
    EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
    // A refused link counts as a permission failure because it arrives with the plain
    // SQLITE_CANTOPEN code.
    EXPECT_TRUE(NotificationDatabaseError::isPermissionFailure(error.code()));

    // A missing file gives the same code as the link, so the code alone does not tell a caller
    // which of the two happened.
    error = catchError([&] { NotificationDatabaseReader reader(folder / "missing-db"); });
    EXPECT_EQ(error.kind(), NotificationDatabaseError::Kind::openFailed);
    EXPECT_EQ(error.code(), SQLITE_CANTOPEN);
    EXPECT_EQ(error.message(), "unable to open database file");
}

TEST_F(NotificationDatabaseReaderTest, queryFailuresKeepTheReaderUsable) {
    builder.insertNotification("a", {"A", "t", {}, "b"}, 1.0);
    NotificationDatabaseReader reader(builder.databasePath());

    // Renaming the table makes preparing the query fail while the file and the connection stay
    // intact.
    builder.execute("ALTER TABLE record RENAME TO record_old;");
    auto error = catchError([&] { reader.latestCursor(); });
    EXPECT_EQ(error,
              NotificationDatabaseError(NotificationDatabaseError::Kind::queryFailed, SQLITE_ERROR,
                                        "Unable to prepare notification query: no such table: record"));
    EXPECT_FALSE(NotificationDatabaseError::isPermissionFailure(error.code()));
    error = catchError([&] { reader.records({0.0, 0}, 250); });
    EXPECT_EQ(error.kind(), NotificationDatabaseError::Kind::queryFailed);
    EXPECT_EQ(error.code(), SQLITE_ERROR);

    builder.execute("ALTER TABLE record_old RENAME TO record;");
    // The same reader object works again once the table is back; a failed query does not force the
    // caller to open a new one.
    EXPECT_EQ(reader.records({0.0, 0}, 250).size(), 1u);
}

TEST(NotificationDatabaseReader, corruptFileFailsWithItsCode) {
    TemporaryDirectory folder;
    // Long enough to hold a database header, but its content is not one.
    std::ofstream(folder / "db") << std::string(4096, 'x');
    std::unique_ptr<NotificationDatabaseReader> reader;
    try {
        reader = std::make_unique<NotificationDatabaseReader>(folder / "db");
    } catch (const NotificationDatabaseError& error) {
        // Depending on when SQLite first reads the header the failure comes at open or at the query.
        EXPECT_EQ(error.code(), SQLITE_NOTADB);
        return;
    }
    // Reached only when opening succeeded, so SQLite has to notice the bad header while preparing
    // the first query.
    const auto error = catchError([&] { reader->latestCursor(); });
    EXPECT_EQ(error.kind(), NotificationDatabaseError::Kind::queryFailed);
    EXPECT_EQ(error.code(), SQLITE_NOTADB);
    EXPECT_EQ(error.message(), "Unable to prepare notification query: file is not a database");
}

TEST_F(NotificationDatabaseReaderTest, readsAfterTheWriterHasGone) {
    builder.insertNotification("a", {"A", "t", {}, "b"}, 1.0);
    builder.close(); // checkpoints and removes the write-ahead log
    NotificationDatabaseReader reader(builder.databasePath());
    EXPECT_EQ(reader.latestCursor(), (DatabaseCursor{1.0, 1}));
    EXPECT_EQ(reader.records({0.0, 0}, 250).size(), 1u);
}

TEST_F(NotificationDatabaseReaderTest, neverWrites) {
    builder.insertNotification("a", {"A", "t", {}, "b"}, 1.0);
    sqlite3* observer = nullptr;
    ASSERT_EQ(sqlite3_open(builder.databasePath().c_str(), &observer), SQLITE_OK);
    auto dataVersion = [&] {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(observer, "PRAGMA data_version;", -1, &statement, nullptr);
        sqlite3_step(statement);
        const auto version = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return version;
    };
    const auto before = dataVersion();
    {
        // The inner block destroys the reader before the second reading, so a change made while
        // closing would be noticed as well.
        NotificationDatabaseReader reader(builder.databasePath());
        reader.latestCursor();
        reader.records({0.0, 0}, 250);
    }
    // data_version moves when any other connection commits a change.
    EXPECT_EQ(dataVersion(), before);
    sqlite3_close(observer);
}

// The builder is used only by the writer thread and the reader only by the main thread, so the
// database file is what the two share, apart from the atomic flags.
TEST_F(NotificationDatabaseReaderTest, readsWhileAnotherConnectionInserts) {
    NotificationDatabaseReader reader(builder.databasePath());
    constexpr int total = 400;
    std::atomic<bool> failed{false};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        try {
            for (int i = 1; i <= total; ++i) {
                // The division is between integers, so i = 4 to 7 all get the date 1001.0. Batches
                // of 7 regularly end inside such a run of four, where a cursor made of the date
                // alone would skip or repeat records.
                builder.insertNotification("com.example.writer", {"W", std::to_string(i), {}, "b"},
                                           1000.0 + i / 4); // runs of equal dates
            }
        } catch (...) {
            // An exception that left the thread function would end the whole process, so it is
            // turned into a flag that the main thread checks.
            failed = true;
        }
        // Set after a failure too, otherwise the reading loop below would never end.
        done = true;
    });
    std::vector<std::int64_t> seen;
    DatabaseCursor cursor{0.0, 0};
    auto readBatch = [&] {
        const auto batch = reader.records(cursor, 7);
        for (const auto& record : batch) {
            // Each record has to lie strictly after the previous one, across batches as well as
            // within them.
            EXPECT_LT(cursor, record.cursor());
            cursor = record.cursor();
            seen.push_back(record.id);
        }
        return batch.size();
    };
    while (!done) {
        readBatch();
    }
    // Comes before the fatal assertion: returning from the test while the thread is still joinable
    // would terminate the process.
    writer.join();
    ASSERT_FALSE(failed);
    // Picks up what was committed after the last read in the loop above. An empty batch is a
    // reliable end here because nothing is writing any more.
    while (readBatch() > 0) {
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i) {
        // The rows were inserted one after another and got the ids 1 to 400, so a skipped,
        // repeated or reordered record shows at its index.
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i + 1);
    }
    // 400 / 4 = 100, so the last record has the date 1100.0 and the id 400.
    EXPECT_EQ(reader.latestCursor(), (DatabaseCursor{1000.0 + total / 4, total}));
}

TEST_F(NotificationDatabaseReaderTest, noticesWhenThePathNoLongerNamesTheOpenedFile) {
    struct Case {
        std::string name;
        std::function<void(NotificationDatabaseBuilder&)> change;
        std::int32_t code;
    };
    const std::vector<Case> cases = {
        {"a new file renamed over it", [](NotificationDatabaseBuilder& b) { b.replaceByRenaming(); },
         NotificationDatabaseReader::replacedDatabaseCode},
        {"removed and written afresh", [](NotificationDatabaseBuilder& b) { b.replaceWithNewDatabase(); },
         NotificationDatabaseReader::replacedDatabaseCode},
        // Perhaps only for a moment: opening a new reader tells.
        {"gone",
         [](NotificationDatabaseBuilder& b) {
             b.close();
             std::filesystem::remove(b.databasePath());
         },
         NotificationDatabaseReader::replacedDatabaseCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory other;
        NotificationDatabaseBuilder database(other.path());
        database.insertNotification("com.apple.mail", {"Mail", "Old", std::nullopt, "b"}, 100.0);
        NotificationDatabaseReader reader(database.databasePath());
        ASSERT_EQ(reader.records(DatabaseCursor{}, 10).size(), 1u);
        c.change(database);
        for (const auto& read : std::vector<std::function<void()>>{[&] { reader.records(DatabaseCursor{}, 10); },
                                                                    [&] { reader.latestCursor(); }}) {
            const auto error = catchError(read);
            EXPECT_EQ(error.kind(), NotificationDatabaseError::Kind::queryFailed);
            EXPECT_EQ(error.code(), c.code);
            EXPECT_FALSE(NotificationDatabaseError::isPermissionFailure(error.code()));
        }
    }
}

// SQLite orders a text or a blob after every number: a record dated so is no record after a cursor.
TEST_F(NotificationDatabaseReaderTest, onlyRecordsDatedByANumberAreRead) {
    const auto mail = builder.appID("com.apple.mail");
    builder.insert(Row{1, mail, {{1}}, 100.0});
    builder.execute("INSERT INTO record (rec_id, app_id, data, delivered_date) VALUES"
                    " (2, 1, x'02', 'yesterday'), (3, 1, x'03', x'0102'), (4, 1, x'04', 150),"
                    " (5, 1, x'05', '175.5'), (6, 1, x'06', '');");
    NotificationDatabaseReader reader(builder.databasePath());
    EXPECT_EQ(reader.latestCursor(), (DatabaseCursor{175.5, 5})) << "a numeric text is stored as a number";
    EXPECT_EQ(ids(reader.records(DatabaseCursor{}, 250)), (std::vector<std::int64_t>{1, 4, 5}));
    EXPECT_TRUE(reader.records(DatabaseCursor{175.5, 5}, 250).empty());
}

// Alternates empty reads with commits by another connection. Whatever the reader remembers about
// an empty result must not outlast the next commit, and must not carry over to a different cursor.
TEST_F(NotificationDatabaseReaderTest, anEmptyReadRepeatedWithoutACommitGivesTheSameAnswer) {
    const auto mail = builder.appID("com.apple.mail");
    builder.insert(Row{1, mail, {{1}}, 100.0});
    NotificationDatabaseReader reader(builder.databasePath());
    const DatabaseCursor latest = reader.latestCursor();
    EXPECT_TRUE(reader.records(latest, 250).empty());
    EXPECT_TRUE(reader.records(latest, 250).empty());
    builder.insert(Row{2, mail, {{2}}, 200.0});
    EXPECT_EQ(ids(reader.records(latest, 250)), (std::vector<std::int64_t>{2})) << "a commit is seen at once";
    // An earlier cursor has to reach the table again, although the reads before it started from a
    // later position.
    EXPECT_EQ(ids(reader.records(DatabaseCursor{}, 250)), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(reader.records(DatabaseCursor{200.0, 2}, 250).empty());
    builder.insert(Row{3, mail, {{3}}, 300.0});
    EXPECT_EQ(ids(reader.records(DatabaseCursor{200.0, 2}, 250)), (std::vector<std::int64_t>{3}));
}

TEST(NotificationDatabaseError, permissionCodes) {
    for (std::int32_t code = -1; code < 300; ++code) {
        // In SQLite these are the codes for PERM, READONLY, CANTOPEN and AUTH.
        const bool expected = code == 3 || code == 8 || code == 14 || code == 23;
        EXPECT_EQ(NotificationDatabaseError::isPermissionFailure(code), expected) << code;
    }
    // This extended code has 14 in its low byte but is a larger number, beyond the range of the
    // loop. It shows that the check compares the whole code and does not reduce it to the primary
    // one.
    EXPECT_FALSE(NotificationDatabaseError::isPermissionFailure(SQLITE_CANTOPEN_SYMLINK));
}

TEST(NotificationCursorStartPolicy, initialCursor) {
    const DatabaseCursor stored{5.0, 1};
    const DatabaseCursor latest{9.0, 4};
    using Policy = NotificationCursorStartPolicy;
    EXPECT_EQ(initialCursor(Policy::skipExistingRecords, stored, latest), latest);
    EXPECT_EQ(initialCursor(Policy::skipExistingRecords, std::nullopt, latest), latest);
    // std::nullopt means that no new position is to be set, because the stored cursor stays in
    // force. Without a stored cursor both policies start at the latest record, so existing records
    // are not delivered on a first run.
    EXPECT_EQ(initialCursor(Policy::continueFromStoredCursor, stored, latest), std::nullopt);
    EXPECT_EQ(initialCursor(Policy::continueFromStoredCursor, std::nullopt, latest), latest);
}

} // namespace
} // namespace quillmark
