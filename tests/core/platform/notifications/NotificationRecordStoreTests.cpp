// The recorder's database on real files: the layout the reader reads, the folder and file modes,
// dates that never go back, the bounds, and files it must not touch.

#include "intake/NotificationDatabaseReader.hpp"
#include "intake/NotificationPlistParser.hpp"
#include "platform/notifications/NotificationRecordStore.hpp"
#include "support/NotificationDatabaseBuilder.hpp"
#include "support/TemporaryDirectory.hpp"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace quillmark::testing {
namespace {

using namespace std::chrono_literals;
using Kind = NotificationRecordStoreError::Kind;

const Date someDay = dateFromSecondsSinceReferenceDate(790'000'000.0);

RecordedNotification message(const std::string& title, const std::string& identifier = "org.gnome.Maps") {
    return RecordedNotification{identifier, "Maps", title, "Body of " + title};
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::vector<NotificationDatabaseRecord> allRecords(const std::filesystem::path& database) {
    NotificationDatabaseReader reader(database);
    return reader.records(DatabaseCursor{0.0, 0}, 100'000);
}

std::vector<std::string> titles(const std::filesystem::path& database) {
    std::vector<std::string> result;
    for (const auto& record : allRecords(database)) {
        const auto payload = NotificationPlistParser::parse(record);
        result.push_back(payload ? payload->title : "<unparsable>");
    }
    return result;
}

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(NotificationRecordStoreTests, CreatesPrivateFoldersAndADatabaseTheReaderReads) {
    TemporaryDirectory temporary;
    const auto folder =
        temporary / "home" / "Library" / "Group Containers" / "group.com.apple.usernoted" / "db2";
    std::int64_t first = 0;
    {
        NotificationRecordStore store(folder);
        first = store.append(message("One"), someDay);
        store.append(RecordedNotification{"", "   ", "", ""}, someDay + 1s);
    }
    for (const auto& created :
         {temporary / "home", temporary / "home" / "Library", folder.parent_path(), folder}) {
        EXPECT_EQ(modeOf(created), 0700u) << created;
    }
    EXPECT_EQ(modeOf(folder / "db"), 0600u);

    const auto records = allRecords(folder / "db");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, first);
    EXPECT_EQ(records[0].identifier, "org.gnome.Maps");
    EXPECT_DOUBLE_EQ(records[0].deliveredDate, 790'000'000.0);
    const auto payload = NotificationPlistParser::parse(records[0]);
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, (NotificationPayload{"Maps", "One", "", "Body of One"}));
    EXPECT_EQ(std::string(records[0].plistData.begin(), records[0].plistData.begin() + 8), "bplist00");
    // No identifier and no texts still make a record the reader passes over in order.
    EXPECT_EQ(records[1].identifier, "");
    EXPECT_EQ(NotificationPlistParser::parse(records[1]), (NotificationPayload{"", "", "", ""}));

    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open_v2((folder / "db").c_str(), &database, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* journal = nullptr;
    sqlite3_prepare_v2(database, "PRAGMA journal_mode", -1, &journal, nullptr);
    ASSERT_EQ(sqlite3_step(journal), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(journal, 0)), "wal");
    sqlite3_finalize(journal);
    sqlite3_close(database);
}

TEST(NotificationRecordStoreTests, AnExistingFolderIsUsedAsItIsAndRecordIdsAreNeverReused) {
    TemporaryDirectory temporary;
    const auto folder = temporary / "db2";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0750);
    struct stat before {};
    ::stat(folder.c_str(), &before);

    std::int64_t last = 0;
    {
        NotificationRecordStore store(folder, NotificationRecordStore::Limits{std::chrono::days(7), 2});
        for (int i = 0; i < 3; ++i) {
            last = store.append(message("N" + std::to_string(i)), someDay + std::chrono::seconds(i));
        }
    }
    NotificationRecordStore reopened(folder, NotificationRecordStore::Limits{std::chrono::days(7), 2});
    EXPECT_GT(reopened.append(message("after reopening"), someDay + 10s), last)
        << "the newest record was deleted and its id must not come back";
    struct stat after {};
    ::stat(folder.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the folder grant holds its device and inode";
    EXPECT_EQ(after.st_dev, before.st_dev);
    EXPECT_EQ(modeOf(folder), 0750u);
}

TEST(NotificationRecordStoreTests, DatesNeverGoBackSoTheReaderNeverPassesARecordBy) {
    TemporaryDirectory temporary;
    {
        NotificationRecordStore store(temporary.path());
        store.append(message("before the step"), someDay);
        store.append(message("clock stepped back"), someDay - 3600s);
    }
    // Across a restart too: the last date comes from the file.
    NotificationRecordStore store(temporary.path());
    store.append(message("after restart, still back"), someDay - 7200s);
    store.append(message("later"), someDay + 5s);

    const auto records = allRecords(temporary / "db");
    ASSERT_EQ(records.size(), 4u);
    EXPECT_DOUBLE_EQ(records[1].deliveredDate, records[0].deliveredDate);
    EXPECT_DOUBLE_EQ(records[2].deliveredDate, records[0].deliveredDate);
    EXPECT_DOUBLE_EQ(records[3].deliveredDate, 790'000'005.0);
    // A cursor on the first still finds the ones that share its date, by rec_id.
    NotificationDatabaseReader reader(temporary / "db");
    EXPECT_EQ(reader.records(DatabaseCursor{records[0].deliveredDate, records[0].id}, 10).size(), 3u);
}

TEST(NotificationRecordStoreTests, KeepsSevenDaysAndTheNewestRecordsOldestFirst) {
    TemporaryDirectory temporary;
    {
        NotificationRecordStore store(temporary.path());
        store.append(message("eight days old"), someDay - std::chrono::days(8));
        store.append(message("six days old"), someDay - std::chrono::days(6));
        store.append(message("now"), someDay);
    }
    EXPECT_EQ(titles(temporary / "db"), (std::vector<std::string>{"six days old", "now"}));

    TemporaryDirectory bounded;
    NotificationRecordStore store(bounded.path(), NotificationRecordStore::Limits{std::chrono::days(7), 3});
    for (int i = 0; i < 5; ++i) {
        store.append(message("N" + std::to_string(i)), someDay + std::chrono::seconds(i));
    }
    EXPECT_EQ(titles(bounded / "db"), (std::vector<std::string>{"N2", "N3", "N4"}));

    // A clock far ahead and back again: the newest record is never the one that goes.
    TemporaryDirectory ahead;
    NotificationRecordStore jumped(ahead.path());
    jumped.append(message("from the future"), someDay + std::chrono::days(30));
    jumped.append(message("back to today"), someDay);
    EXPECT_EQ(titles(ahead / "db"), (std::vector<std::string>{"from the future", "back to today"}));
}

TEST(NotificationRecordStoreTests, AppendsToTheSystemsLayoutWithItsOtherTablesAndColumns) {
    TemporaryDirectory temporary;
    NotificationDatabaseBuilder system(temporary.path());
    const std::int64_t existing = system.insertNotification(
        "com.apple.MobileSMS", {"Messages", "Ana", std::nullopt, "Hi"}, 790'000'100.0);
    system.insert({std::nullopt, system.appID("org.gnome.Maps"),
                   binaryPayload({"Maps", "Old", std::nullopt, ""}), std::nullopt});
    {
        NotificationRecordStore store(temporary.path());
        // Before the system's newest date: it takes that date instead.
        store.append(message("Route ready"), someDay);
        store.append(RecordedNotification{"com.apple.MobileSMS", "Messages", "Ben", "Yes"}, someDay + 200s);
    }
    const auto records = allRecords(temporary / "db");
    ASSERT_EQ(records.size(), 3u) << "the undated row of the system stays unread";
    EXPECT_EQ(records[0].id, existing);
    EXPECT_EQ(records[1].identifier, "org.gnome.Maps");
    EXPECT_DOUBLE_EQ(records[1].deliveredDate, 790'000'100.0);
    EXPECT_EQ(NotificationPlistParser::parse(records[1])->title, "Route ready");
    EXPECT_EQ(records[2].identifier, "com.apple.MobileSMS");
    EXPECT_EQ(NotificationPlistParser::parse(records[2])->body, "Yes");

    // The system's tables stay, and the app rows were reused rather than added again.
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open_v2((temporary / "db").c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(database, "SELECT (SELECT count(*) FROM app), (SELECT value FROM dbinfo)", -1, &count,
                       nullptr);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(count, 1)), "35");
    sqlite3_finalize(count);
    sqlite3_close(database);
}

TEST(NotificationRecordStoreTests, FilesOfAnotherLayoutAreLeftUntouchedAndReported) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& folder)> make;
    };
    const std::vector<Case> cases{
        {"another application's database",
         [](const std::filesystem::path& folder) {
             sqlite3* database = nullptr;
             sqlite3_open((folder / "db").c_str(), &database);
             sqlite3_exec(database,
                          "CREATE TABLE record (id INTEGER, text TEXT); INSERT INTO record VALUES (1, 'x');",
                          nullptr, nullptr, nullptr);
             sqlite3_close(database);
         }},
        {"a record table without delivered_date",
         [](const std::filesystem::path& folder) {
             sqlite3* database = nullptr;
             sqlite3_open((folder / "db").c_str(), &database);
             sqlite3_exec(database,
                          "CREATE TABLE app (app_id INTEGER PRIMARY KEY, identifier VARCHAR);"
                          "CREATE TABLE record (rec_id INTEGER PRIMARY KEY, app_id INTEGER, data BLOB);",
                          nullptr, nullptr, nullptr);
             sqlite3_close(database);
         }},
        {"not a database",
         [](const std::filesystem::path& folder) {
             std::ofstream(folder / "db") << std::string(4096, 'x');
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        TemporaryDirectory temporary;
        make(temporary.path());
        const std::string before = contents(temporary / "db");
        try {
            NotificationRecordStore store(temporary.path());
            ADD_FAILURE() << "opened";
        } catch (const NotificationRecordStoreError& error) {
            EXPECT_EQ(error.kind(), Kind::unexpectedLayout) << error.what();
        }
        EXPECT_EQ(contents(temporary / "db"), before);
        EXPECT_FALSE(std::filesystem::exists(temporary / "db-wal"));
    }
}

TEST(NotificationRecordStoreTests, AFolderThatIsAFileIsReported) {
    TemporaryDirectory temporary;
    std::ofstream(temporary / "Library") << "a file";
    try {
        NotificationRecordStore store(temporary / "Library" / "Group Containers" / "db2");
        ADD_FAILURE() << "opened";
    } catch (const NotificationRecordStoreError& error) {
        EXPECT_EQ(error.kind(), Kind::folderUnusable);
        EXPECT_EQ(error.path(), temporary / "Library");
    }
    EXPECT_EQ(contents(temporary / "Library"), "a file");
}

} // namespace
} // namespace quillmark::testing
