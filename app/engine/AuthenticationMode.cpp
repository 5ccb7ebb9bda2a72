/*
 * Ties each authentication mode to its stored text and to a title in the user's language. One
 * table serves the text lookups in both directions and the JSON forms, so these cannot drift
 * apart.
 */
#include "engine/AuthenticationMode.hpp"

#include "platform/JsonCases.hpp"
#include "text/Localization.hpp"

namespace quillmark {

namespace {

// The row count is written out: a new mode needs a row, a larger count and a case in title().
constexpr json::RawValues<AuthenticationMode, 3> rawValues{{
    {AuthenticationMode::none, "none"},
    {AuthenticationMode::bearer, "bearer"},
    {AuthenticationMode::basic, "basic"},
}};

} // namespace

std::string_view rawValue(AuthenticationMode value) {
    return json::rawValueOf(rawValues, value);
}

std::optional<AuthenticationMode> authenticationModeFromRawValue(std::string_view text) {
    return json::caseOf(rawValues, text);
}

std::string title(AuthenticationMode mode) {
    switch (mode) {
    case AuthenticationMode::none:
        return localized("None");
    case AuthenticationMode::bearer:
        return localized("Access token");
    case AuthenticationMode::basic:
        return localized("Username & password");
    }
    // Reached for a value outside the enumerators.
    return {};
}

void to_json(nlohmann::json& object, AuthenticationMode mode) {
    object = std::string(rawValue(mode));
}

void from_json(const nlohmann::json& object, AuthenticationMode& mode) {
    mode = json::decodeRawValue(object, rawValues, "AuthenticationMode");
}

} // namespace quillmark
