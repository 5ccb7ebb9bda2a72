#pragma once

#include "intake/DatabaseCursor.hpp"
#include "intake/NotificationDatabaseError.hpp"
#include "intake/NotificationDatabaseRecord.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillmark {

// The only code that touches the Notification Center database. The operating system writes the
// file while we read, so the connection is read-only, query-only and waits out the writer's locks.
// Every failure throws NotificationDatabaseError and leaves the reader usable.
//
// The system may replace its database with a new file renamed over the old one; an open
// connection would go on reading the old, unlinked file without any error. So every query first
// checks that the path still names the file that was opened: a different file, or none at all, is
// a queryFailed error with replacedDatabaseCode (no permission code: a new reader reads the new
// file, and opening one where no file is gives SQLITE_CANTOPEN, 14).
//
// The queries are virtual so a test can substitute failures that a real file cannot produce.
class NotificationDatabaseReader {
public:
    // SQLITE_SCHEMA: the file the connection reads was replaced or removed.
    static constexpr std::int32_t replacedDatabaseCode = 17;

    static constexpr std::size_t maximumPayloadBytes = maximumNotificationPayloadBytes;
    static constexpr int busyTimeoutMilliseconds = 1500;

    explicit NotificationDatabaseReader(const std::filesystem::path& databaseURL);
    virtual ~NotificationDatabaseReader();
    NotificationDatabaseReader(const NotificationDatabaseReader&) = delete;
    NotificationDatabaseReader& operator=(const NotificationDatabaseReader&) = delete;

    // The position of the newest dated record; (0.0, 0) when no record has a date.
    virtual DatabaseCursor latestCursor();

    // The records strictly after the cursor, oldest first; at least one is asked for. When nothing
    // was committed to the database since the last call found nothing after the same cursor, the
    // answer is the same and the table is not scanned again.
    virtual std::vector<NotificationDatabaseRecord> records(const DatabaseCursor& after, std::int32_t limit);

private:
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };

    NotificationDatabaseError queryError(const char* context) const;
    // Throws when the path no longer names the opened file.
    void requireSameFile() const;
    // Changes whenever another connection has committed since the last call.
    std::int64_t dataVersion();

    std::filesystem::path m_path;
    FileIdentity m_identity;
    sqlite3* m_database = nullptr;
    sqlite3_stmt* m_dataVersionStatement = nullptr;
    // The last call that found nothing: its cursor and the data version it saw.
    std::optional<std::pair<DatabaseCursor, std::int64_t>> m_emptyAfter;
};

} // namespace quillmark
