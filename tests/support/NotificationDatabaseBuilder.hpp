#pragma once

// Builds Notification Center databases in the layout the operating system writes: tables `record`,
// `app` and `dbinfo`, WAL journal, binary property-list payloads, dates in seconds since 2001-01-01.
// The builder writes on its own connection, so a reader under test sees a concurrent writer.

#include "platform/Dates.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace quillmark::testing {

struct NotificationContent {
    std::string app;
    std::string title;
    std::optional<std::string> subtitle;
    std::string body;
};

// The payload property list: "app", "date", "req" ("titl", "subt", "body"), "uuid".
std::vector<std::uint8_t> binaryPayload(const NotificationContent& content);
std::vector<std::uint8_t> xmlPayload(const NotificationContent& content);

// A delivered_date as Notification Center stores it: seconds since 2001-01-01.
double notificationCenterTime(Date date);

class NotificationDatabaseBuilder {
public:
    // Creates <folder>/db (the folder must exist).
    explicit NotificationDatabaseBuilder(const std::filesystem::path& folder);
    ~NotificationDatabaseBuilder();
    NotificationDatabaseBuilder(const NotificationDatabaseBuilder&) = delete;
    NotificationDatabaseBuilder& operator=(const NotificationDatabaseBuilder&) = delete;

    const std::filesystem::path& databasePath() const { return m_path; }

    // The app row of an identifier, added on first use.
    std::int64_t appID(const std::string& identifier);

    struct Row {
        std::optional<std::int64_t> recordID; // else SQLite picks the next one
        std::optional<std::int64_t> appID;
        std::optional<std::vector<std::uint8_t>> data; // nothing stores NULL
        std::optional<double> deliveredDate;           // nothing stores NULL
    };
    std::int64_t insert(const Row& row);

    // A notification of the given app with a binary payload.
    std::int64_t insertNotification(const std::string& appIdentifier, const NotificationContent& content,
                                     double deliveredDate);

    // Groups many inserts into one transaction.
    void begin();
    void commit();

    void execute(const std::string& sql);

    // The system replaced its database: the old files go, a fresh empty database takes their place.
    void replaceWithNewDatabase();
    // The system's way of replacing it: a fresh empty database is written beside it and renamed
    // over the old file; the old -wal and -shm files give way to new ones.
    void replaceByRenaming();
    // A symbolic link to `target` where the database file should be.
    void replaceWithSymbolicLink(const std::filesystem::path& target);
    void close();

private:
    void create();
    void removeFiles();

    std::filesystem::path m_path;
    sqlite3* m_database = nullptr;
};

} // namespace quillmark::testing
