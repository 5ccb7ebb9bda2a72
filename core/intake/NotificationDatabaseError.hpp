#pragma once

#include "platform/Error.hpp"

#include <cstdint>
#include <string>

namespace quillmark {

// A failure of the Notification Center database: opening it, or any later query. `code` is the
// SQLite result code, `message` SQLite's text (with a context in front for queryFailed).
class NotificationDatabaseError : public Error {
public:
    enum class Kind { openFailed, queryFailed };

    NotificationDatabaseError(Kind kind, std::int32_t code, std::string message);

    Kind kind() const { return m_kind; }
    std::int32_t code() const { return m_code; }
    const std::string& message() const { return m_message; }

    // Codes that mean the folder or file can no longer be read with our rights: access denied,
    // read-only, cannot open, authorization denied. Every other code is a changed database.
    static bool isPermissionFailure(std::int32_t code);

    bool operator==(const NotificationDatabaseError& other) const {
        return m_kind == other.m_kind && m_code == other.m_code && m_message == other.m_message;
    }

private:
    Kind m_kind;
    std::int32_t m_code;
    std::string m_message;
};

} // namespace quillmark
