#include "engine/AuthenticationMode.hpp"

#include "platform/RawValueJson.hpp"
#include "text/Localization.hpp"

namespace quillmark {

std::string_view rawValue(AuthenticationMode mode) {
    switch (mode) {
    case AuthenticationMode::none:
        return "none";
    case AuthenticationMode::bearer:
        return "bearer";
    case AuthenticationMode::basic:
        return "basic";
    }
    return {};
}

std::optional<AuthenticationMode> authenticationModeFromRawValue(std::string_view text) {
    for (const AuthenticationMode mode : allAuthenticationModes) {
        if (rawValue(mode) == text) {
            return mode;
        }
    }
    return std::nullopt;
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
    return {};
}

void to_json(nlohmann::json& json, AuthenticationMode mode) {
    json = std::string(rawValue(mode));
}

void from_json(const nlohmann::json& json, AuthenticationMode& mode) {
    mode =
        json::decodeRawValue<AuthenticationMode>(json, "AuthenticationMode", authenticationModeFromRawValue);
}

} // namespace quillmark
