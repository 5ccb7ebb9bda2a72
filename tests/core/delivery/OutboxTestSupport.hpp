/*
 * Builds outbox candidates with ready-made field values and gives tests a direct SQLite connection
 * to a database file. Reads go through column, which owns the prepared statement from start to
 * finish; texts and integer only reshape its result. SQLite failures become std::runtime_error, so
 * a test needs no result codes.
 */
#pragma once

#include "intake/OutboxCandidate.hpp"
#include "platform/Dates.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillmark::testing {

inline Date at(double secondsSince1970) {
    return dateFromSecondsSince1970(secondsSince1970);
}

inline OutboxCandidate makeCandidate(std::string key, double enqueuedAt, DatabaseCursor cursor = {1.0, 1},
                                     NotificationPayload payload = {"Mail", "Title", "Subtitle", "Body"},
                                     std::string sourceKey = "notification-center-v1") {
    return OutboxCandidate{std::move(key), std::move(sourceKey), "com.apple.mail",
                           cursor,         std::move(payload),   at(enqueuedAt)};
}

// A second, plain connection for looking at (or preparing) the file behind the store's back.
class RawDatabase {
public:
    explicit RawDatabase(const std::filesystem::path& path) {
        if (sqlite3_open_v2(path.c_str(), &m_database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK) {
            // SQLite normally hands back a handle even when opening fails. The message belongs to
            // that handle and is copied before the close, which must happen here because the
            // destructor does not run after a throwing constructor.
            const std::string message = sqlite3_errmsg(m_database);
            sqlite3_close(m_database);
            throw std::runtime_error(message);
        }
        // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
        sqlite3_busy_timeout(m_database, 5000);
    }
    ~RawDatabase() { sqlite3_close(m_database); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    void execute(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(m_database, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            // The copy must come before sqlite3_free, which releases the buffer it is taken from.
            const std::string text = message != nullptr ? message : sqlite3_errmsg(m_database);
            sqlite3_free(message);
            throw std::runtime_error(text + " in " + sql);
        }
    }

    // The first column of every row, as text; NULL as nothing.
    std::vector<std::optional<std::string>> column(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        // Only the first statement in sql is compiled. On failure statement stays null, so there
        // is nothing to finalize.
        if (sqlite3_prepare_v2(m_database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string(sqlite3_errmsg(m_database)) + " in " + sql);
        }
        std::vector<std::optional<std::string>> values;
        int result = SQLITE_ROW;
        while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            if (text == nullptr) {
                values.emplace_back(std::nullopt);
            } else {
                // The explicit byte count keeps text with embedded zero bytes whole.
                values.emplace_back(
                    std::string(reinterpret_cast<const char*>(text),
                                static_cast<std::size_t>(sqlite3_column_bytes(statement, 0))));
            }
        }
        // Finalizing comes before the check so that a failed step does not leak the statement.
        sqlite3_finalize(statement);
        if (result != SQLITE_DONE) {
            throw std::runtime_error(std::string(sqlite3_errmsg(m_database)) + " in " + sql);
        }
        return values;
    }

    std::vector<std::string> texts(const std::string& sql) {
        std::vector<std::string> values;
        for (auto& value : column(sql)) {
            values.push_back(value.value_or("<NULL>"));
        }
        return values;
    }

    std::int64_t integer(const std::string& sql) {
        const auto values = column(sql);
        // No row, several rows and a single NULL are all rejected.
        if (values.size() != 1 || !values.front()) {
            throw std::runtime_error("expected one value from " + sql);
        }
        return std::stoll(*values.front());
    }

private:
    sqlite3* m_database = nullptr;
};

} // namespace quillmark::testing
