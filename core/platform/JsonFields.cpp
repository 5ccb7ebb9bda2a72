/*
 * Supplies the untemplated helpers of strict JSON reading: the object check, and the mismatch
 * error whose text names the kind found. Dates are written as seconds since the reference date,
 * the form that decode reads back.
 */
#include "platform/JsonFields.hpp"

namespace quillmark::json {

std::string kindName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::boolean:
        return "a boolean";
    // The library stores numbers in three forms; messages treat them as one kind.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    case Json::value_t::binary:
        return "binary data";
    case Json::value_t::discarded:
        break;
    }
    return "an invalid value";
}

void throwTypeMismatch(std::string_view expected, const Json& found) {
    throw DecodingError(DecodingError::Kind::typeMismatch,
                        "Expected " + std::string(expected) + " but found " + kindName(found) + " instead.");
}

// Returns its own argument, so callers can chain on it; the reference lives no longer than that
// value.
const Json& requireObject(const Json& value) {
    if (!value.is_object()) {
        throwTypeMismatch("an object", value);
    }
    return value;
}

Json encodeDate(Date date) { return secondsSinceReferenceDate(date); }

} // namespace quillmark::json
