#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace quillmark {

// The text a rule condition looks at. `anyText` is title, subtitle and body; one match suffices.
enum class RuleField { sourceIdentifier, source, title, subtitle, body, anyText };

std::string_view rawValue(RuleField field);
// Nothing for any text that is not one of the raw values.
std::optional<RuleField> ruleFieldFromRawValue(std::string_view rawValue);

// JSON form: the raw value as a string; any other string is corrupted data.
void to_json(nlohmann::json& object, RuleField field);
void from_json(const nlohmann::json& object, RuleField& field);

} // namespace quillmark
