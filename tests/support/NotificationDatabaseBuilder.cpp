#include "support/NotificationDatabaseBuilder.hpp"

#include <array>
#include <plist/plist.h>
#include <sqlite3.h>
#include <stdexcept>

namespace quillmark::testing {

namespace {

// Takes step results as well as plain ones, so SQLITE_ROW and SQLITE_DONE count as success. The
// message comes from the connection's latest error, so call it before other SQLite work on that
// connection.
void check(sqlite3* database, int result, const char* what) {
    if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
        throw std::runtime_error(std::string(what) + ": " +
                                 (database ? sqlite3_errmsg(database) : "no database"));
    }
}

plist_t payloadTree(const NotificationContent& content) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "app", plist_new_string(content.app.c_str()));
    // The payload date is fixed; the delivery date given to insertNotification() goes into the row
    // alone.
    plist_dict_set_item(root, "date", plist_new_date(700000000, 0));
    plist_t request = plist_new_dict();
    plist_dict_set_item(request, "titl", plist_new_string(content.title.c_str()));
    // Without a subtitle the key is left out, which differs from an empty string.
    if (content.subtitle) {
        plist_dict_set_item(request, "subt", plist_new_string(content.subtitle->c_str()));
    }
    plist_dict_set_item(request, "body", plist_new_string(content.body.c_str()));
    // The root now owns the request dictionary, so freeing the root frees the whole tree.
    plist_dict_set_item(root, "req", request);
    const std::array<char, 16> uuid{'\x12', '\x34', '\x56', '\x78', '\x9a', '\xbc', '\x4d', '\xef',
                                    '\x81', '\x23', '\x45', '\x67', '\x89', '\xab', '\xcd', '\xef'};
    plist_dict_set_item(root, "uuid", plist_new_data(uuid.data(), uuid.size()));
    return root;
}

} // namespace

namespace {

// The payload tree written by one of libplist's writers, with its matching release function.
std::vector<std::uint8_t> serialized(const NotificationContent& content,
                                     void (*write)(plist_t, char**, std::uint32_t*), void (*release)(char*)) {
    plist_t root = payloadTree(content);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    write(root, &bytes, &length);
    plist_free(root);
    // Copies the bytes out, since libplist's buffer must go back through the release function that
    // matches its writer.
    std::vector<std::uint8_t> result(bytes, bytes + length);
    release(bytes);
    return result;
}

} // namespace

std::vector<std::uint8_t> binaryPayload(const NotificationContent& content) {
    return serialized(content, plist_to_bin, plist_to_bin_free);
}

std::vector<std::uint8_t> xmlPayload(const NotificationContent& content) {
    return serialized(content, plist_to_xml, plist_to_xml_free);
}

double notificationCenterTime(Date date) {
    return secondsSinceReferenceDate(date);
}

NotificationDatabaseBuilder::NotificationDatabaseBuilder(const std::filesystem::path& folder)
    : m_path(folder / "db") {
    create();
}

NotificationDatabaseBuilder::~NotificationDatabaseBuilder() {
    close();
}

void NotificationDatabaseBuilder::create() {
    check(nullptr,
          sqlite3_open_v2(m_path.c_str(), &m_database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
          "open");
    // The system's writer waits out a reader's brief locks on the write-ahead log's index.
    sqlite3_busy_timeout(m_database, 5000);
    execute("PRAGMA journal_mode=WAL;");
    execute("CREATE TABLE dbinfo (key VARCHAR, value VARCHAR);"
            "CREATE TABLE app (app_id INTEGER PRIMARY KEY, identifier VARCHAR);"
            "CREATE TABLE record (rec_id INTEGER PRIMARY KEY, app_id INTEGER, uuid BLOB, data BLOB,"
            " request_date REAL, request_last_date REAL, delivered_date REAL, presented Bool,"
            " style INTEGER, snooze_fire_date REAL);"
            "INSERT INTO dbinfo (key, value) VALUES ('compatibility_version', '35');");
}

// Clearing the pointer makes a second call harmless, as when the destructor follows an explicit
// close().
void NotificationDatabaseBuilder::close() {
    if (m_database != nullptr) {
        sqlite3_close(m_database);
        m_database = nullptr;
    }
}

void NotificationDatabaseBuilder::execute(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_database, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite allocates the message, so it is copied before being freed and then thrown.
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("SQL failed: " + message + " in " + sql);
    }
}

// Looks the identifier up first, so repeated calls return the same id and add one row.
std::int64_t NotificationDatabaseBuilder::appID(const std::string& identifier) {
    sqlite3_stmt* select = nullptr;
    check(m_database,
          sqlite3_prepare_v2(m_database, "SELECT app_id FROM app WHERE identifier = ?", -1, &select, nullptr),
          "prepare");
    sqlite3_bind_text(select, 1, identifier.c_str(), static_cast<int>(identifier.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(select) == SQLITE_ROW) {
        const std::int64_t id = sqlite3_column_int64(select, 0);
        sqlite3_finalize(select);
        return id;
    }
    sqlite3_finalize(select);
    sqlite3_stmt* insertApp = nullptr;
    check(m_database,
          sqlite3_prepare_v2(m_database, "INSERT INTO app (identifier) VALUES (?)", -1, &insertApp, nullptr),
          "prepare");
    sqlite3_bind_text(insertApp, 1, identifier.c_str(), static_cast<int>(identifier.size()),
                      SQLITE_TRANSIENT);
    const int result = sqlite3_step(insertApp);
    // Finalized before the check, because check() may throw and the statement would leak.
    sqlite3_finalize(insertApp);
    check(m_database, result, "insert app");
    return sqlite3_last_insert_rowid(m_database);
}

// Parameters left unbound are NULL in SQLite. An empty Row therefore stores NULL for the app, data
// and dates, and a NULL rec_id makes SQLite assign one, which is returned.
std::int64_t NotificationDatabaseBuilder::insert(const Row& row) {
    sqlite3_stmt* statement = nullptr;
    check(m_database,
          sqlite3_prepare_v2(
              m_database,
              "INSERT INTO record (rec_id, app_id, uuid, data, request_date, delivered_date, presented,"
              " style) VALUES (?, ?, randomblob(16), ?, ?, ?, 1, 1)",
              -1, &statement, nullptr),
          "prepare");
    if (row.recordID) {
        sqlite3_bind_int64(statement, 1, *row.recordID);
    }
    if (row.appID) {
        sqlite3_bind_int64(statement, 2, *row.appID);
    }
    if (row.data) {
        // An empty blob must stay an empty blob, not NULL.
        sqlite3_bind_blob64(statement, 3, row.data->empty() ? "" : static_cast<const void*>(row.data->data()),
                            row.data->size(), SQLITE_TRANSIENT);
    }
    // One value fills both request_date and delivered_date; request_last_date is not in the
    // statement and stays NULL.
    if (row.deliveredDate) {
        sqlite3_bind_double(statement, 4, *row.deliveredDate);
        sqlite3_bind_double(statement, 5, *row.deliveredDate);
    }
    const int result = sqlite3_step(statement);
    sqlite3_finalize(statement);
    check(m_database, result, "insert record");
    return sqlite3_last_insert_rowid(m_database);
}

std::int64_t NotificationDatabaseBuilder::insertNotification(const std::string& appIdentifier,
                                                             const NotificationContent& content,
                                                             double deliveredDate) {
    return insert(Row{std::nullopt, appID(appIdentifier), binaryPayload(content), deliveredDate});
}

void NotificationDatabaseBuilder::begin() {
    // IMMEDIATE takes the write lock now rather than at the first insert; in WAL mode readers can
    // still read.
    execute("BEGIN IMMEDIATE;");
}

void NotificationDatabaseBuilder::commit() {
    execute("COMMIT;");
}

// Removing a file that does not exist is no error, so it does not matter which side files are
// present. Close the connection first.
void NotificationDatabaseBuilder::removeFiles() {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::filesystem::remove(m_path.string() + suffix);
    }
}

// The schema is created again, but rows are gone and automatic ids start over at 1.
void NotificationDatabaseBuilder::replaceWithNewDatabase() {
    close();
    removeFiles();
    create();
}

void NotificationDatabaseBuilder::replaceByRenaming() {
    close();
    // Staging inside the database's own folder keeps the rename on one file system, where it
    // replaces the old file in a single step.
    const std::filesystem::path staging = m_path.parent_path() / ".replacement";
    std::filesystem::create_directory(staging);
    {
        // Leaving the scope closes the staging connection. As the last one, it moves the WAL
        // contents into the main file, so renaming db alone carries the tables along.
        NotificationDatabaseBuilder fresh(staging);
    }
    std::filesystem::rename(staging / "db", m_path);
    // These belong to the replaced database and must not be paired with the new file, so they go
    // before the connection is opened again.
    for (const char* suffix : {"-wal", "-shm"}) {
        std::filesystem::remove(m_path.string() + suffix);
    }
    std::filesystem::remove_all(staging);
    // Without the CREATE flag, a missing file raises an error instead of yielding a database with
    // no tables.
    check(nullptr, sqlite3_open_v2(m_path.c_str(), &m_database, SQLITE_OPEN_READWRITE, nullptr), "open");
}

// No connection is opened afterwards, so the builder does not write through the link. The target
// need not exist.
void NotificationDatabaseBuilder::replaceWithSymbolicLink(const std::filesystem::path& target) {
    close();
    removeFiles();
    std::filesystem::create_symlink(target, m_path);
}

} // namespace quillmark::testing
