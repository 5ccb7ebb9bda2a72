/*
 * Composes the message from the kind's name and the description, as in "key not found: id", and
 * keeps both parts apart for later comparison.
 */
#include "platform/DecodingError.hpp"

namespace quillmark {

namespace {

const char* kindName(DecodingError::Kind kind) {
    switch (kind) {
    case DecodingError::Kind::typeMismatch:
        return "type mismatch";
    case DecodingError::Kind::keyNotFound:
        return "key not found";
    case DecodingError::Kind::dataCorrupted:
        return "data corrupted";
    }
    return "decoding error";
}

} // namespace

DecodingError::DecodingError(Kind kind, std::string description)
    : Error(std::string(kindName(kind)) + ": " + description), m_kind(kind),
      m_description(std::move(description)) {}

} // namespace quillmark
