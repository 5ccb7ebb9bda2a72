#include "intake/NotificationDatabaseError.hpp"

namespace quillmark {

NotificationDatabaseError::NotificationDatabaseError(Kind kind, std::int32_t code, std::string message)
    : Error(std::string(kind == Kind::openFailed ? "Notification database open failed (" : "Notification database query failed (") +
            std::to_string(code) + "): " + message),
      m_kind(kind), m_code(code), m_message(std::move(message)) {}

bool NotificationDatabaseError::isPermissionFailure(std::int32_t code) {
    switch (code) {
    case 3:  // SQLITE_PERM
    case 8:  // SQLITE_READONLY
    case 14: // SQLITE_CANTOPEN
    case 23: // SQLITE_AUTH
        return true;
    default:
        return false;
    }
}

} // namespace quillmark
