#pragma once

#include "intake/DatabaseCursor.hpp"
#include "intake/NotificationDatabaseError.hpp"
#include "intake/NotificationDatabaseRecord.hpp"

#include <cstdint>
#include <filesystem>
#include <vector>

struct sqlite3;

namespace quillmark {

// The only code that touches the Notification Center database. The operating system writes the
// file while we read, so the connection is read-only, query-only and waits out the writer's locks.
// Every failure throws NotificationDatabaseError and leaves the reader usable.
class NotificationDatabaseReader {
public:
    static constexpr std::size_t maximumPayloadBytes = maximumNotificationPayloadBytes;
    static constexpr int busyTimeoutMilliseconds = 1500;

    explicit NotificationDatabaseReader(const std::filesystem::path& databaseURL);
    ~NotificationDatabaseReader();
    NotificationDatabaseReader(const NotificationDatabaseReader&) = delete;
    NotificationDatabaseReader& operator=(const NotificationDatabaseReader&) = delete;

    // The position of the newest dated record; (0.0, 0) when no record has a date.
    DatabaseCursor latestCursor();

    // The records strictly after the cursor, oldest first; at least one is asked for.
    std::vector<NotificationDatabaseRecord> records(const DatabaseCursor& after, std::int32_t limit);

private:
    NotificationDatabaseError queryError(const char* context) const;

    sqlite3* m_database = nullptr;
};

} // namespace quillmark
