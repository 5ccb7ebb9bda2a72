/*
 * Builds the store's exceptions. Four factories, one for each kind, fill in the fields that apply
 * and leave the others zero or empty; the private-style constructor they share composes the
 * readable text through describe and keeps the raw parts beside it.
 */
#include "delivery/SQLiteDeliveryStoreError.hpp"

namespace quillmark {

namespace {

std::string describe(SQLiteDeliveryStoreError::Kind kind, std::int32_t code, const std::string& message,
                     std::int32_t found, std::int32_t supported) {
    // Each kind uses only its own arguments: found 2 and supported 1 give "outbox schema version 2
    // is not supported (supported: 1)".
    switch (kind) {
    case SQLiteDeliveryStoreError::Kind::openFailed:
        return "outbox open failed (" + std::to_string(code) + "): " + message;
    case SQLiteDeliveryStoreError::Kind::sqlite:
        return "outbox SQLite error (" + std::to_string(code) + "): " + message;
    case SQLiteDeliveryStoreError::Kind::unsupportedSchema:
        return "outbox schema version " + std::to_string(found) +
               " is not supported (supported: " + std::to_string(supported) + ")";
    case SQLiteDeliveryStoreError::Kind::invalidState:
        return "outbox invalid state: " + message;
    }
    // Reached only for a value outside the four kinds; it keeps a return on that path.
    return "outbox error";
}

} // namespace

// The base is initialized before the members, so describe reads message before it is moved into
// m_message.
SQLiteDeliveryStoreError::SQLiteDeliveryStoreError(Kind kind, std::int32_t code, std::string message,
                                                   std::int32_t found, std::int32_t supported)
    : Error(describe(kind, code, message, found, supported)), m_kind(kind), m_code(code),
      m_message(std::move(message)), m_found(found), m_supported(supported) {}

SQLiteDeliveryStoreError SQLiteDeliveryStoreError::openFailed(std::int32_t code, std::string message) {
    return SQLiteDeliveryStoreError(Kind::openFailed, code, std::move(message), 0, 0);
}

SQLiteDeliveryStoreError SQLiteDeliveryStoreError::sqlite(std::int32_t code, std::string message) {
    return SQLiteDeliveryStoreError(Kind::sqlite, code, std::move(message), 0, 0);
}

SQLiteDeliveryStoreError SQLiteDeliveryStoreError::unsupportedSchema(std::int32_t found,
                                                                     std::int32_t supported) {
    // No SQLite call failed here, so the code is 0 and the two versions carry the detail.
    return SQLiteDeliveryStoreError(Kind::unsupportedSchema, 0, {}, found, supported);
}

SQLiteDeliveryStoreError SQLiteDeliveryStoreError::invalidState(std::string message) {
    // Code 0 again: the statement itself succeeded or was never run, and the message alone tells
    // what was wrong.
    return SQLiteDeliveryStoreError(Kind::invalidState, 0, std::move(message), 0, 0);
}

} // namespace quillmark
