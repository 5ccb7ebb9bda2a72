#pragma once

// JSON forms of enumerations. Plain enumerations are their raw value as a string. Enumerations
// whose cases carry data are an object with exactly one key naming the case, whose value is an
// object holding the case's data; keys that name no case are ignored.

#include "platform/JsonFields.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmark::json {

template <class Enum, std::size_t Count> using RawValues = std::array<std::pair<Enum, std::string_view>, Count>;

template <class Enum, std::size_t Count>
constexpr std::string_view rawValueOf(const RawValues<Enum, Count>& rawValues, Enum value) {
    for (const auto& [candidate, raw] : rawValues) {
        if (candidate == value) {
            return raw;
        }
    }
    return {};
}

template <class Enum, std::size_t Count>
constexpr std::optional<Enum> caseOf(const RawValues<Enum, Count>& rawValues, std::string_view raw) {
    for (const auto& [value, candidate] : rawValues) {
        if (candidate == raw) {
            return value;
        }
    }
    return std::nullopt;
}

// A string that is no raw value is corrupted data.
template <class Enum, std::size_t Count>
Enum decodeRawValue(const Json& value, const RawValues<Enum, Count>& rawValues, std::string_view typeName) {
    const auto text = decode<std::string>(value);
    const auto found = caseOf(rawValues, text);
    if (!found) {
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            "Cannot initialize " + std::string(typeName) + " from invalid String value " + text);
    }
    return *found;
}

// The one case key present and the object it holds. Zero or several case keys are a type mismatch,
// and so is a case value that is not an object.
std::pair<std::string_view, const Json&> singleCase(const Json& object,
                                                    std::initializer_list<std::string_view> caseKeys);

} // namespace quillmark::json
