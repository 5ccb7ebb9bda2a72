/*
 * Maps each privacy mode to its stored text, its picker texts and the redaction preset the engine
 * applies, with one table of raw values serving the text lookups and the JSON conversions in both
 * directions.
 */
#include "engine/PrivacyMode.hpp"

#include "platform/JsonCases.hpp"
#include "text/Localization.hpp"

namespace quillmark {

namespace {

// These strings are the JSON form, so renaming one leaves values saved under the old text
// undecodable. A new mode needs a row here, a larger array size and a case in each switch below.
constexpr json::RawValues<PrivacyMode, 3> rawValues{{
    {PrivacyMode::full, "full"},
    {PrivacyMode::titleOnly, "titleOnly"},
    {PrivacyMode::generic, "generic"},
}};

} // namespace

std::string_view rawValue(PrivacyMode value) {
    return json::rawValueOf(rawValues, value);
}

std::optional<PrivacyMode> privacyModeFromRawValue(std::string_view text) {
    return json::caseOf(rawValues, text);
}

std::string title(PrivacyMode mode) {
    switch (mode) {
    case PrivacyMode::full:
        return localized("Full notification");
    case PrivacyMode::titleOnly:
        return localized("Title only");
    case PrivacyMode::generic:
        return localized("Generic alert");
    }
    return {};
}

std::string detailText(PrivacyMode mode) {
    switch (mode) {
    case PrivacyMode::full:
        return localized("App name, title, subtitle, and body");
    case PrivacyMode::titleOnly:
        return localized("App name and title; message text is removed");
    case PrivacyMode::generic:
        return localized("App name plus “New notification” only");
    }
    return {};
}

const RedactionPolicy& redactionPolicy(PrivacyMode mode) {
    switch (mode) {
    case PrivacyMode::full:
        return RedactionPolicy::full();
    case PrivacyMode::titleOnly:
        return RedactionPolicy::titleOnly();
    case PrivacyMode::generic:
        return RedactionPolicy::generic();
    }
    // Reached only by a value outside the enumeration; it then gets the preset that removes
    // message text, not the one that forwards everything.
    return RedactionPolicy::titleOnly();
}

void to_json(nlohmann::json& object, PrivacyMode mode) {
    object = std::string(rawValue(mode));
}

void from_json(const nlohmann::json& object, PrivacyMode& mode) {
    mode = json::decodeRawValue(object, rawValues, "PrivacyMode");
}

} // namespace quillmark
