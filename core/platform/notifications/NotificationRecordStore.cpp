#include "platform/notifications/NotificationRecordStore.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quillmark {

namespace {

using Kind = NotificationRecordStoreError::Kind;

// Each missing folder of the path is made 0700; one that exists stays as it is.
void ensureFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path current = folder; !current.empty(); current = current.parent_path()) {
        struct stat status {};
        if (::stat(current.c_str(), &status) == 0) {
            if (!S_ISDIR(status.st_mode)) {
                throw NotificationRecordStoreError(Kind::folderUnusable, current, ENOTDIR, "not a folder");
            }
            break;
        }
        // ENOTDIR: a file further up; the walk up finds and names it.
        if (errno != ENOENT && errno != ENOTDIR) {
            throw NotificationRecordStoreError(Kind::folderUnusable, current, errno, std::strerror(errno));
        }
        missing.push_back(current);
        if (current == current.parent_path()) {
            break;
        }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            throw NotificationRecordStoreError(Kind::folderUnusable, *it, errno, std::strerror(errno));
        }
    }
}

// A new database file is private to the user; SQLite gives its -wal and -shm files the same mode.
void createPrivateFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        throw NotificationRecordStoreError(Kind::folderUnusable, path, errno, std::strerror(errno));
    }
}

constexpr const char* schema =
    "CREATE TABLE app (app_id INTEGER PRIMARY KEY, identifier VARCHAR NOT NULL UNIQUE);"
    "CREATE TABLE record (rec_id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " app_id INTEGER NOT NULL REFERENCES app (app_id), data BLOB NOT NULL, delivered_date REAL NOT NULL);"
    "CREATE INDEX record_delivered_date ON record (delivered_date, rec_id);";

// The columns the reader reads, by table.
const std::vector<std::pair<const char*, std::vector<std::string>>>& readColumns() {
    static const std::vector<std::pair<const char*, std::vector<std::string>>> columns{
        {"app", {"app_id", "identifier"}},
        {"record", {"rec_id", "app_id", "data", "delivered_date"}},
    };
    return columns;
}

// Resets a statement after its use, whichever way the use ends.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : m_statement(statement) {}
    ~StatementUse() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* m_statement;
};

} // namespace

NotificationRecordStoreError::NotificationRecordStoreError(Kind kind, std::filesystem::path path, int code,
                                                           std::string message)
    : Error(path.string() + ": " + message), m_kind(kind), m_path(std::move(path)), m_code(code) {}

NotificationRecordStore::NotificationRecordStore(const std::filesystem::path& folder)
    : NotificationRecordStore(folder, Limits{}) {}

NotificationRecordStore::NotificationRecordStore(const std::filesystem::path& folder, Limits limits)
    : m_path(folder / "db"), m_limits(limits) {
    ensureFolder(folder);
    createPrivateFile(m_path);
    try {
        openDatabase();
        prepareStatements();
    } catch (...) {
        close();
        throw;
    }
}

NotificationRecordStore::~NotificationRecordStore() {
    close();
}

void NotificationRecordStore::close() {
    for (sqlite3_stmt** statement :
         {&m_selectApp, &m_insertApp, &m_insertRecord, &m_deleteOld, &m_deleteOldest}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    sqlite3_close(m_database);
    m_database = nullptr;
}

void NotificationRecordStore::fail(const char* context) const {
    const int code = m_database != nullptr ? sqlite3_extended_errcode(m_database) : SQLITE_ERROR;
    const std::string text = m_database != nullptr ? sqlite3_errmsg(m_database) : "no database";
    const Kind kind = (code & 0xFF) == SQLITE_NOTADB ? Kind::unexpectedLayout : Kind::databaseFailed;
    throw NotificationRecordStoreError(kind, m_path, code, std::string(context) + ": " + text);
}

void NotificationRecordStore::openDatabase() {
    // A symbolic link in place of the file is refused, as the reader refuses it.
    const int opened =
        sqlite3_open_v2(m_path.c_str(), &m_database,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (opened != SQLITE_OK) {
        fail("unable to open the database");
    }
    sqlite3_busy_timeout(m_database, 1500);

    // Nothing is written before the file is known to be ours to write.
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(m_database, "SELECT count(*) FROM sqlite_schema", -1, &count, nullptr) !=
        SQLITE_OK) {
        fail("unable to read the schema");
    }
    const int stepped = sqlite3_step(count);
    const std::int64_t objects = stepped == SQLITE_ROW ? sqlite3_column_int64(count, 0) : -1;
    sqlite3_finalize(count);
    if (stepped != SQLITE_ROW) {
        fail("unable to read the schema");
    }

    if (objects == 0) {
        if (sqlite3_exec(m_database, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr) != SQLITE_OK) {
            fail("unable to enable the WAL journal");
        }
        const std::string create = std::string("BEGIN IMMEDIATE;") + schema + "COMMIT;";
        if (sqlite3_exec(m_database, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(m_database, "ROLLBACK;", nullptr, nullptr, nullptr);
            fail("unable to create the tables");
        }
    } else {
        for (const auto& [table, wanted] : readColumns()) {
            sqlite3_stmt* info = nullptr;
            if (sqlite3_prepare_v2(m_database, "SELECT name FROM pragma_table_info(?)", -1, &info, nullptr) !=
                SQLITE_OK) {
                fail("unable to read the schema");
            }
            sqlite3_bind_text(info, 1, table, -1, SQLITE_STATIC);
            std::set<std::string> present;
            int step = SQLITE_ROW;
            while ((step = sqlite3_step(info)) == SQLITE_ROW) {
                present.emplace(reinterpret_cast<const char*>(sqlite3_column_text(info, 0)));
            }
            sqlite3_finalize(info);
            if (step != SQLITE_DONE) {
                fail("unable to read the schema");
            }
            for (const std::string& column : wanted) {
                if (present.count(column) == 0) {
                    throw NotificationRecordStoreError(Kind::unexpectedLayout, m_path, SQLITE_OK,
                                                       std::string("no column ") + table + "." + column);
                }
            }
        }
    }
    if (sqlite3_exec(m_database, "PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("unable to set full synchronous writes");
    }

    sqlite3_stmt* state = nullptr;
    if (sqlite3_prepare_v2(m_database, "SELECT count(*), max(delivered_date) FROM record", -1, &state,
                           nullptr) != SQLITE_OK) {
        fail("unable to read the records");
    }
    if (sqlite3_step(state) != SQLITE_ROW) {
        sqlite3_finalize(state);
        fail("unable to read the records");
    }
    m_recordCount = sqlite3_column_int64(state, 0);
    m_lastDate = sqlite3_column_type(state, 1) == SQLITE_NULL ? 0.0 : sqlite3_column_double(state, 1);
    sqlite3_finalize(state);
}

void NotificationRecordStore::prepareStatements() {
    const std::pair<sqlite3_stmt**, const char*> statements[] = {
        {&m_selectApp, "SELECT app_id FROM app WHERE identifier = ? ORDER BY app_id LIMIT 1"},
        {&m_insertApp, "INSERT INTO app (identifier) VALUES (?)"},
        {&m_insertRecord, "INSERT INTO record (app_id, data, delivered_date) VALUES (?, ?, ?)"},
        {&m_deleteOld, "DELETE FROM record WHERE delivered_date < ? AND rec_id <> ?"},
        {&m_deleteOldest, "DELETE FROM record WHERE rec_id IN (SELECT rec_id FROM record WHERE rec_id <> ?1"
                          " ORDER BY delivered_date, rec_id LIMIT ?2)"},
    };
    for (const auto& [statement, sql] : statements) {
        if (sqlite3_prepare_v3(m_database, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) !=
            SQLITE_OK) {
            fail("unable to prepare a statement");
        }
    }
}

std::int64_t NotificationRecordStore::appID(const std::string& identifier) {
    {
        StatementUse use(m_selectApp);
        sqlite3_bind_text(m_selectApp, 1, identifier.data(), static_cast<int>(identifier.size()),
                          SQLITE_STATIC);
        const int step = sqlite3_step(m_selectApp);
        if (step == SQLITE_ROW) {
            return sqlite3_column_int64(m_selectApp, 0);
        }
        if (step != SQLITE_DONE) {
            fail("unable to read the app");
        }
    }
    StatementUse use(m_insertApp);
    sqlite3_bind_text(m_insertApp, 1, identifier.data(), static_cast<int>(identifier.size()), SQLITE_STATIC);
    if (sqlite3_step(m_insertApp) != SQLITE_DONE) {
        fail("unable to add the app");
    }
    return sqlite3_last_insert_rowid(m_database);
}

std::int64_t NotificationRecordStore::append(const RecordedNotification& notification, Date seenAt) {
    const double date = std::max(secondsSinceReferenceDate(seenAt), m_lastDate);
    const std::vector<std::uint8_t> payload = notification.payload();
    if (sqlite3_exec(m_database, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("unable to begin the transaction");
    }
    try {
        const std::int64_t app = appID(notification.identifier);
        std::int64_t recordID = 0;
        {
            StatementUse use(m_insertRecord);
            sqlite3_bind_int64(m_insertRecord, 1, app);
            sqlite3_bind_blob64(m_insertRecord, 2, payload.data(), payload.size(), SQLITE_STATIC);
            sqlite3_bind_double(m_insertRecord, 3, date);
            if (sqlite3_step(m_insertRecord) != SQLITE_DONE) {
                fail("unable to add the record");
            }
            recordID = sqlite3_last_insert_rowid(m_database);
        }
        std::int64_t count = m_recordCount + 1;
        {
            StatementUse use(m_deleteOld);
            sqlite3_bind_double(m_deleteOld, 1, date - static_cast<double>(m_limits.maximumAge.count()));
            sqlite3_bind_int64(m_deleteOld, 2, recordID);
            if (sqlite3_step(m_deleteOld) != SQLITE_DONE) {
                fail("unable to delete old records");
            }
            count -= sqlite3_changes64(m_database);
        }
        if (count > m_limits.maximumRecords) {
            StatementUse use(m_deleteOldest);
            sqlite3_bind_int64(m_deleteOldest, 1, recordID);
            sqlite3_bind_int64(m_deleteOldest, 2, count - std::max<std::int64_t>(m_limits.maximumRecords, 1));
            if (sqlite3_step(m_deleteOldest) != SQLITE_DONE) {
                fail("unable to delete the oldest records");
            }
            count -= sqlite3_changes64(m_database);
        }
        if (sqlite3_exec(m_database, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
            fail("unable to commit the record");
        }
        m_recordCount = count;
        m_lastDate = date;
        return recordID;
    } catch (...) {
        sqlite3_exec(m_database, "ROLLBACK;", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace quillmark
