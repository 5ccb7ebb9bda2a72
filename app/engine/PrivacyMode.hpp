#pragma once

#include "intake/RedactionPolicy.hpp"

#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark {

// How much of a notification is forwarded.
enum class PrivacyMode { full, titleOnly, generic };

// In the order every picker shows them.
inline constexpr std::array<PrivacyMode, 3> allPrivacyModes{PrivacyMode::full, PrivacyMode::titleOnly,
                                                            PrivacyMode::generic};

std::string_view rawValue(PrivacyMode mode);
std::optional<PrivacyMode> privacyModeFromRawValue(std::string_view rawValue);

// The picker's title and its description, in the user's language. (The description is not named
// detail(): that name is the runtime's namespace quillmark::detail.)
std::string title(PrivacyMode mode);
std::string detailText(PrivacyMode mode);

// The redaction preset the engine applies in this mode.
const RedactionPolicy& redactionPolicy(PrivacyMode mode);

// JSON form: the raw value as a string; any other text is a DecodingError.
void to_json(nlohmann::json& object, PrivacyMode mode);
void from_json(const nlohmann::json& object, PrivacyMode& mode);

} // namespace quillmark
