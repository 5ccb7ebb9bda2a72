#include "engine/PrivacyMode.hpp"

#include "platform/RawValueJson.hpp"
#include "text/Localization.hpp"

namespace quillmark {

std::string_view rawValue(PrivacyMode mode) {
    switch (mode) {
    case PrivacyMode::full:
        return "full";
    case PrivacyMode::titleOnly:
        return "titleOnly";
    case PrivacyMode::generic:
        return "generic";
    }
    return {};
}

std::optional<PrivacyMode> privacyModeFromRawValue(std::string_view text) {
    for (const PrivacyMode mode : allPrivacyModes) {
        if (rawValue(mode) == text) {
            return mode;
        }
    }
    return std::nullopt;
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

std::string detail(PrivacyMode mode) {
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

void to_json(nlohmann::json& json, PrivacyMode mode) {
    json = std::string(rawValue(mode));
}

void from_json(const nlohmann::json& json, PrivacyMode& mode) {
    mode = json::decodeRawValue<PrivacyMode>(json, "PrivacyMode", privacyModeFromRawValue);
}

} // namespace quillmark
