#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace quillmark {

// How a rule condition's pattern is compared with a text.
enum class PatternMatchKind { exact, contains, regularExpression };

std::string_view rawValue(PatternMatchKind kind);
// Nothing for any text that is not one of the raw values.
std::optional<PatternMatchKind> patternMatchKindFromRawValue(std::string_view rawValue);

// JSON form: the raw value as a string; any other string is corrupted data.
void to_json(nlohmann::json& object, PatternMatchKind kind);
void from_json(const nlohmann::json& object, PatternMatchKind& kind);

} // namespace quillmark
