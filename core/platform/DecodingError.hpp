/*
 * Carries a failed JSON read as a kind and a description beside the composed message, so callers
 * can branch on the kind; errors are equal when both parts match.
 */
#pragma once

#include "platform/Error.hpp"

#include <string>

namespace quillmark {

// Failure to read a value from its JSON form.
class DecodingError : public Error {
public:
    enum class Kind { typeMismatch, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, std::string description);

    Kind kind() const { return m_kind; }
    const std::string& description() const { return m_description; }

    bool operator==(const DecodingError& other) const {
        return m_kind == other.m_kind && m_description == other.m_description;
    }

private:
    Kind m_kind;
    std::string m_description;
};

} // namespace quillmark
