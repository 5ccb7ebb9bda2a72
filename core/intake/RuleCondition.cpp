/*
 * Converts one condition to and from JSON, with the field and the kind as their raw-value strings.
 * The pattern is not checked against the kind, so an invalid regular expression is still decoded.
 */
#include "intake/RuleCondition.hpp"

#include "platform/JsonFields.hpp"

namespace quillmark {

void to_json(nlohmann::json& object, const RuleCondition& condition) {
    object = nlohmann::json{{"field", condition.field},
                            {"pattern", condition.pattern},
                            {"kind", condition.kind},
                            {"caseSensitive", condition.caseSensitive}};
}

void from_json(const nlohmann::json& object, RuleCondition& condition) {
    // Braced values are read left to right, so the first failing key decides the error.
    condition = RuleCondition{json::field<RuleField>(object, "field"), json::field<std::string>(object, "pattern"),
                              json::field<PatternMatchKind>(object, "kind"),
                              json::field<bool>(object, "caseSensitive")};
}

} // namespace quillmark
