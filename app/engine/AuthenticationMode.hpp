#pragma once

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark {

// How the ntfy server is authenticated; the secret itself lives in the keyring.
enum class AuthenticationMode { none, bearer, basic };

// In the order every picker shows them.
inline constexpr std::array<AuthenticationMode, 3> allAuthenticationModes{
    AuthenticationMode::none, AuthenticationMode::bearer, AuthenticationMode::basic};

std::string_view rawValue(AuthenticationMode mode);
std::optional<AuthenticationMode> authenticationModeFromRawValue(std::string_view rawValue);

// The picker's title, in the user's language.
std::string title(AuthenticationMode mode);

// JSON form: the raw value as a string; any other text is a DecodingError.
void to_json(nlohmann::json& object, AuthenticationMode mode);
void from_json(const nlohmann::json& object, AuthenticationMode& mode);

} // namespace quillmark
