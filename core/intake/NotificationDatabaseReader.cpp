#include "intake/NotificationDatabaseReader.hpp"

#include "text/UnicodeText.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>

namespace quillmark {

namespace {

// SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOFOLLOW:
// a symbolic link in place of the file is refused.
constexpr int openFlags = 0x1050001;

constexpr const char* unknownError = "Unknown SQLite error";

// Only numbers are dates: SQLite orders a text or a blob after every number, so such a record would
// always be "after" any cursor and be read again in every cycle.
constexpr const char* latestCursorQuery = "SELECT delivered_date, rec_id\n"
                                          "FROM record\n"
                                          "WHERE delivered_date IS NOT NULL\n"
                                          "  AND typeof(delivered_date) IN ('real','integer')\n"
                                          "ORDER BY delivered_date DESC, rec_id DESC\n"
                                          "LIMIT 1;";

constexpr const char* recordsQuery =
    "SELECT r.rec_id, COALESCE(a.identifier, ''), r.data, r.delivered_date\n"
    "FROM record AS r\n"
    "LEFT JOIN app AS a ON r.app_id = a.app_id\n"
    "WHERE r.delivered_date IS NOT NULL\n"
    "  AND typeof(r.delivered_date) IN ('real','integer')\n"
    "  AND (r.delivered_date > ? OR (r.delivered_date = ? AND r.rec_id > ?))\n"
    "ORDER BY r.delivered_date ASC, r.rec_id ASC\n"
    "LIMIT ?;";

struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

} // namespace

NotificationDatabaseReader::NotificationDatabaseReader(const std::filesystem::path& databaseURL)
    : m_path(databaseURL) {
    // The file the connection opens is the one the path named both before and after the open.
    struct stat before {};
    const bool existedBefore = lstat(databaseURL.c_str(), &before) == 0;
    sqlite3* handle = nullptr;
    const int result = sqlite3_open_v2(databaseURL.c_str(), &handle, openFlags, nullptr);
    if (result != SQLITE_OK) {
        std::string message = handle != nullptr ? sqlite3_errmsg(handle) : unknownError;
        sqlite3_close(handle);
        throw NotificationDatabaseError(NotificationDatabaseError::Kind::openFailed, result,
                                        std::move(message));
    }
    if (handle == nullptr) {
        throw NotificationDatabaseError(NotificationDatabaseError::Kind::openFailed, 0, unknownError);
    }
    struct stat after {};
    if (lstat(databaseURL.c_str(), &after) != 0) {
        sqlite3_close(handle);
        throw NotificationDatabaseError(NotificationDatabaseError::Kind::openFailed, SQLITE_CANTOPEN,
                                        "The database file vanished while it was opened");
    }
    m_identity = FileIdentity{static_cast<std::uint64_t>(after.st_dev), static_cast<std::uint64_t>(after.st_ino)};
    if (!existedBefore || FileIdentity{static_cast<std::uint64_t>(before.st_dev),
                                       static_cast<std::uint64_t>(before.st_ino)} != m_identity) {
        sqlite3_close(handle);
        throw NotificationDatabaseError(NotificationDatabaseError::Kind::openFailed, replacedDatabaseCode,
                                        "The database file was replaced while it was opened");
    }
    m_database = handle;
    sqlite3_busy_timeout(m_database, busyTimeoutMilliseconds);
    if (sqlite3_exec(m_database, "PRAGMA query_only=ON;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        NotificationDatabaseError error = queryError("Unable to enable query-only mode");
        sqlite3_close(m_database);
        m_database = nullptr;
        throw error;
    }
}

NotificationDatabaseReader::~NotificationDatabaseReader() {
    sqlite3_finalize(m_dataVersionStatement);
    sqlite3_close(m_database);
}

NotificationDatabaseError NotificationDatabaseReader::queryError(const char* context) const {
    const std::int32_t code = m_database != nullptr ? sqlite3_errcode(m_database) : SQLITE_ERROR;
    const char* text = m_database != nullptr ? sqlite3_errmsg(m_database) : unknownError;
    return NotificationDatabaseError(NotificationDatabaseError::Kind::queryFailed, code,
                                     std::string(context) + ": " + text);
}

void NotificationDatabaseReader::requireSameFile() const {
    struct stat now {};
    if (lstat(m_path.c_str(), &now) != 0) {
        // Gone for now is no lost permission: the system may be writing it afresh. The reopening
        // tells whether it is really gone.
        const bool vanished = errno == ENOENT || errno == ENOTDIR;
        throw NotificationDatabaseError(NotificationDatabaseError::Kind::queryFailed,
                                        vanished ? replacedDatabaseCode : SQLITE_CANTOPEN,
                                        "The database file no longer exists");
    }
    if (FileIdentity{static_cast<std::uint64_t>(now.st_dev), static_cast<std::uint64_t>(now.st_ino)} !=
        m_identity) {
        throw NotificationDatabaseError(NotificationDatabaseError::Kind::queryFailed, replacedDatabaseCode,
                                        "The database file was replaced by another one");
    }
}

std::int64_t NotificationDatabaseReader::dataVersion() {
    // Asked every cycle: prepared once, and reset after each use (a reset statement holds no lock).
    if (m_dataVersionStatement == nullptr &&
        (m_database == nullptr ||
         sqlite3_prepare_v2(m_database, "PRAGMA data_version;", -1, &m_dataVersionStatement, nullptr) != SQLITE_OK ||
         m_dataVersionStatement == nullptr)) {
        sqlite3_finalize(m_dataVersionStatement);
        m_dataVersionStatement = nullptr;
        throw queryError("Unable to prepare notification query");
    }
    if (sqlite3_step(m_dataVersionStatement) != SQLITE_ROW) {
        NotificationDatabaseError error = queryError("Unable to read notification records");
        sqlite3_reset(m_dataVersionStatement);
        throw error;
    }
    const std::int64_t version = sqlite3_column_int64(m_dataVersionStatement, 0);
    sqlite3_reset(m_dataVersionStatement);
    return version;
}

DatabaseCursor NotificationDatabaseReader::latestCursor() {
    requireSameFile();
    sqlite3_stmt* raw = nullptr;
    if (m_database == nullptr ||
        sqlite3_prepare_v2(m_database, latestCursorQuery, -1, &raw, nullptr) != SQLITE_OK || raw == nullptr) {
        sqlite3_finalize(raw);
        throw queryError("Unable to prepare notification query");
    }
    Statement statement(raw);
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_ROW) {
        return DatabaseCursor{sqlite3_column_double(statement.get(), 0),
                              sqlite3_column_int64(statement.get(), 1)};
    }
    if (step == SQLITE_DONE) {
        return DatabaseCursor{0.0, 0};
    }
    throw queryError("Unable to read the latest notification");
}

std::vector<NotificationDatabaseRecord> NotificationDatabaseReader::records(const DatabaseCursor& after,
                                                                            std::int32_t limit) {
    requireSameFile();
    // Taken before the scan: a commit after it changes the version the next call sees.
    const std::int64_t version = dataVersion();
    if (m_emptyAfter && m_emptyAfter->first == after && m_emptyAfter->second == version) {
        return {};
    }
    m_emptyAfter.reset();
    sqlite3_stmt* raw = nullptr;
    if (m_database == nullptr ||
        sqlite3_prepare_v2(m_database, recordsQuery, -1, &raw, nullptr) != SQLITE_OK || raw == nullptr) {
        sqlite3_finalize(raw);
        throw queryError("Unable to prepare notification query");
    }
    Statement statement(raw);
    if (sqlite3_bind_double(raw, 1, after.deliveredDate) != SQLITE_OK ||
        sqlite3_bind_double(raw, 2, after.deliveredDate) != SQLITE_OK ||
        sqlite3_bind_int64(raw, 3, after.recordID) != SQLITE_OK ||
        sqlite3_bind_int(raw, 4, std::max<std::int32_t>(1, limit)) != SQLITE_OK) {
        throw queryError("Unable to prepare notification query");
    }

    std::vector<NotificationDatabaseRecord> result;
    int step;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        NotificationDatabaseRecord record;
        record.id = sqlite3_column_int64(raw, 0);
        if (const auto* text = sqlite3_column_text(raw, 1)) {
            // The system's file may hold any bytes; everything downstream expects UTF-8.
            record.identifier = repairingUTF8(std::string_view(
                reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(raw, 1))));
        }
        const int byteCount = sqlite3_column_bytes(raw, 2);
        if (byteCount >= 1 && static_cast<std::size_t>(byteCount) <= maximumPayloadBytes) {
            if (const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(raw, 2))) {
                record.plistData.assign(blob, blob + byteCount);
            }
        }
        record.deliveredDate = sqlite3_column_double(raw, 3);
        result.push_back(std::move(record));
    }
    if (step != SQLITE_DONE) {
        throw queryError("Unable to read notification records");
    }
    if (result.empty()) {
        m_emptyAfter.emplace(after, version);
    }
    return result;
}

} // namespace quillmark
