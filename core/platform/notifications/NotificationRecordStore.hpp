#pragma once

// The writing side of the Notification Center database on Linux, where no system service keeps
// one: "db" in the folder the user grants, tables `app` and `record` as the reader expects them,
// one short transaction per notification, bounded the way the system bounds its own.

#include "platform/Dates.hpp"
#include "platform/Error.hpp"
#include "platform/notifications/RecordedNotification.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace quillmark {

class NotificationRecordStoreError : public Error {
public:
    enum class Kind {
        // The folder (or one above it) is not a folder, or could not be created.
        folderUnusable,
        // A file is there that is not a database of the expected layout; it is left untouched.
        unexpectedLayout,
        // SQLite failed; `code` is its result code.
        databaseFailed,
    };

    NotificationRecordStoreError(Kind kind, std::filesystem::path path, int code, std::string message);

    Kind kind() const { return m_kind; }
    const std::filesystem::path& path() const { return m_path; }
    int code() const { return m_code; }

private:
    Kind m_kind;
    std::filesystem::path m_path;
    int m_code;
};

class NotificationRecordStore {
public:
    struct Limits {
        std::chrono::seconds maximumAge = std::chrono::days(7);
        std::int64_t maximumRecords = 10'000;
    };

    // Opens <folder>/db. Missing folders are created (0700) and so is a missing database (0600,
    // WAL journal); a folder that exists is never replaced. An existing database is used as it is
    // when it has the tables and columns the reader reads, whatever else it holds.
    explicit NotificationRecordStore(const std::filesystem::path& folder);
    NotificationRecordStore(const std::filesystem::path& folder, Limits limits);
    ~NotificationRecordStore();
    NotificationRecordStore(const NotificationRecordStore&) = delete;
    NotificationRecordStore& operator=(const NotificationRecordStore&) = delete;

    const std::filesystem::path& databasePath() const { return m_path; }

    // Writes one record seen at `seenAt` and returns its rec_id. Its delivered_date is `seenAt` in
    // seconds since 2001-01-01, but never below the last date written: the reader reads in date
    // order after its cursor, so an earlier date after a clock step back would never be read.
    // Records older than the maximum age, and the oldest beyond the maximum count, go in the same
    // transaction; the new record never does.
    std::int64_t append(const RecordedNotification& notification, Date seenAt);

private:
    void openDatabase();
    void close();
    void prepareStatements();
    std::int64_t appID(const std::string& identifier);
    [[noreturn]] void fail(const char* context) const;

    std::filesystem::path m_path;
    Limits m_limits;
    sqlite3* m_database = nullptr;
    sqlite3_stmt* m_selectApp = nullptr;
    sqlite3_stmt* m_insertApp = nullptr;
    sqlite3_stmt* m_insertRecord = nullptr;
    sqlite3_stmt* m_deleteOld = nullptr;
    sqlite3_stmt* m_deleteOldest = nullptr;
    double m_lastDate = 0;
    std::int64_t m_recordCount = 0;
};

} // namespace quillmark
