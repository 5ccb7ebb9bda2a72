#pragma once

#include "platform/Error.hpp"

#include <cstdint>
#include <string>

namespace quillmark {

// Failure of the outbox store. openFailed and sqlite carry a SQLite result code and message,
// unsupportedSchema the version found in the file, invalidState the text of the precondition that
// failed.
class SQLiteDeliveryStoreError : public Error {
public:
    enum class Kind { openFailed, sqlite, unsupportedSchema, invalidState };

    static SQLiteDeliveryStoreError openFailed(std::int32_t code, std::string message);
    static SQLiteDeliveryStoreError sqlite(std::int32_t code, std::string message);
    static SQLiteDeliveryStoreError unsupportedSchema(std::int32_t found, std::int32_t supported);
    static SQLiteDeliveryStoreError invalidState(std::string message);

    Kind kind() const { return m_kind; }
    // openFailed and sqlite; 0 for the other kinds.
    std::int32_t code() const { return m_code; }
    // openFailed, sqlite and invalidState; empty for unsupportedSchema.
    const std::string& message() const { return m_message; }
    // unsupportedSchema; 0 for the other kinds.
    std::int32_t found() const { return m_found; }
    std::int32_t supported() const { return m_supported; }

    bool operator==(const SQLiteDeliveryStoreError& other) const {
        return m_kind == other.m_kind && m_code == other.m_code && m_message == other.m_message &&
               m_found == other.m_found && m_supported == other.m_supported;
    }

private:
    SQLiteDeliveryStoreError(Kind kind, std::int32_t code, std::string message, std::int32_t found,
                             std::int32_t supported);

    Kind m_kind;
    std::int32_t m_code;
    std::string m_message;
    std::int32_t m_found;
    std::int32_t m_supported;
};

} // namespace quillmark
