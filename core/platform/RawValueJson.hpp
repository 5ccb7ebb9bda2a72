#pragma once

// JSON form of the enumerations that are written as their raw value text.

#include "platform/JsonFields.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quillmark::json {

// A string that fromRawValue knows; anything else is a DecodingError.
template <class Enumeration, class FromRawValue>
Enumeration decodeRawValue(const Json& value, std::string_view typeName, FromRawValue fromRawValue) {
    const auto text = decode<std::string>(value);
    const std::optional<Enumeration> decoded = fromRawValue(text);
    if (!decoded) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "Cannot initialize " + std::string(typeName) +
                                                                    " from invalid String value " + text);
    }
    return *decoded;
}

} // namespace quillmark::json
