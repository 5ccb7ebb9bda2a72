#pragma once

#include "intake/PatternMatchKind.hpp"
#include "intake/RuleField.hpp"
#include "platform/Hashing.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace quillmark {

// One test of a rule: does the pattern match the chosen text, compared the given way.
struct RuleCondition {
    RuleField field = RuleField::anyText;
    std::string pattern;
    PatternMatchKind kind = PatternMatchKind::contains;
    bool caseSensitive = false;

    friend bool operator==(const RuleCondition&, const RuleCondition&) = default;
};

// JSON form: {"field": string, "pattern": string, "kind": string, "caseSensitive": boolean}.
void to_json(nlohmann::json& object, const RuleCondition& condition);
void from_json(const nlohmann::json& object, RuleCondition& condition);

} // namespace quillmark

template <> struct std::hash<quillmark::RuleCondition> {
    std::size_t operator()(const quillmark::RuleCondition& condition) const noexcept {
        return quillmark::hashFields(condition.field, condition.pattern, condition.kind, condition.caseSensitive);
    }
};
