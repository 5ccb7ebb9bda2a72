/*
 * Reads JSON values into C++ types, choosing the rule at compile time from the type asked for. The
 * field readers check that they hold an object, look up the key and pass the value to decode,
 * which calls itself for list elements and calls from_json for records; that function can in turn
 * use the field readers. The first failure leaves as an exception, so no partly filled result is
 * returned.
 */
#pragma once

// Strict reading of JSON values into our records: a required key that is missing, or a value of
// the wrong kind, is a DecodingError; keys nobody asks for are ignored.

#include "platform/Dates.hpp"
#include "platform/DecodingError.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quillmark::json {

using Json = nlohmann::json;

std::string kindName(const Json& value);
[[noreturn]] void throwTypeMismatch(std::string_view expected, const Json& found);
const Json& requireObject(const Json& value);

// Lets decode recognise a vector of any element type, which std::is_same_v cannot do.
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};

template <class T> T decode(const Json& value);

// Accepts the library's three number forms as long as the value is whole and fits the type: 5 and
// 5.0 both read as 5, while 5.5 is corrupted data. A value that is no number is a type mismatch
// instead.
template <class Integer> Integer decodeInteger(const Json& value) {
    using Limits = std::numeric_limits<Integer>;
    // Must come before the signed test, because is_number_integer is also true for unsigned
    // numbers, and those above 2^63 - 1 would not survive being read as signed.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(Limits::max())) {
            throw DecodingError(DecodingError::Kind::dataCorrupted,
                                "Parsed JSON number <" + value.dump() + "> does not fit.");
        }
        return static_cast<Integer>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < static_cast<std::int64_t>(Limits::min()) ||
            number > static_cast<std::int64_t>(Limits::max())) {
            throw DecodingError(DecodingError::Kind::dataCorrupted,
                                "Parsed JSON number <" + value.dump() + "> does not fit.");
        }
        return static_cast<Integer>(number);
    }
    if (value.is_number_float()) {
        // For a 32-bit signed type the upper bound is 2147483647 + 1, so 2147483647.0 passes and
        // 2147483648.0 does not. The checks come before the cast, since converting a double that
        // is out of range is undefined.
        const double number = value.get<double>();
        // 2^63 itself is one past the largest 64-bit integer, so the upper test is strict.
        if (std::trunc(number) != number || number < static_cast<double>(Limits::min()) ||
            number >= static_cast<double>(Limits::max()) + 1.0) {
            throw DecodingError(DecodingError::Kind::dataCorrupted,
                                "Parsed JSON number <" + value.dump() + "> does not fit.");
        }
        return static_cast<Integer>(number);
    }
    throwTypeMismatch("an integer", value);
}

template <class T> T decode(const Json& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) {
            throwTypeMismatch("a string", value);
        }
        return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        // bool is an integral type too, so this branch must stand before the integer one;
        // otherwise true would be refused as no integer.
        if (!value.is_boolean()) {
            throwTypeMismatch("a boolean", value);
        }
        return value.get<bool>();
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number()) {
            throwTypeMismatch("a number", value);
        }
        return value.get<T>();
    } else if constexpr (std::is_integral_v<T>) {
        return decodeInteger<T>(value);
    } else if constexpr (std::is_same_v<T, Date>) {
        // The JSON date form: seconds since 2001-01-01 UTC.
        return dateFromSecondsSinceReferenceDate(decode<double>(value));
    } else if constexpr (IsVector<T>::value) {
        if (!value.is_array()) {
            throwTypeMismatch("an array", value);
        }
        T result;
        result.reserve(value.size());
        for (const auto& element : value) {
            // One bad element fails the whole list; an empty array gives an empty vector.
            result.push_back(decode<typename T::value_type>(element));
        }
        return result;
    } else {
        // A record of ours: its from_json reads it with these helpers.
        T result;
        // Found through the record's own namespace, so it must be declared there, and the record
        // needs a default constructor.
        from_json(value, result);
        return result;
    }
}

template <class T> T field(const Json& object, std::string_view key) {
    const Json& checked = requireObject(object);
    const auto found = checked.find(key);
    if (found == checked.end()) {
        throw DecodingError(DecodingError::Kind::keyNotFound,
                            "No value associated with key \"" + std::string(key) + "\".");
    }
    // A null under a required key gets no special treatment: decode sees it and, for the built-in
    // kinds, reports a type mismatch.
    return decode<T>(*found);
}

// An absent key and a null value both read as nothing.
template <class T> std::optional<T> optionalField(const Json& object, std::string_view key) {
    const Json& checked = requireObject(object);
    const auto found = checked.find(key);
    if (found == checked.end() || found->is_null()) {
        return std::nullopt;
    }
    // Only absence is forgiven: a value of the wrong kind still throws, just as for a required
    // field.
    return decode<T>(*found);
}

Json encodeDate(Date date);

} // namespace quillmark::json
