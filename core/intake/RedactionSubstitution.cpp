/*
 * Converts one substitution to and from JSON. The pattern travels as plain text and is not
 * compiled here, so a malformed one goes unnoticed until a policy is applied.
 */
#include "intake/RedactionSubstitution.hpp"

#include "platform/JsonFields.hpp"

namespace quillmark {

void to_json(nlohmann::json& object, const RedactionSubstitution& substitution) {
    object = nlohmann::json{{"pattern", substitution.pattern},
                            {"replacement", substitution.replacement},
                            {"caseSensitive", substitution.caseSensitive}};
}

void from_json(const nlohmann::json& object, RedactionSubstitution& substitution) {
    // Pattern and replacement are both strings, so swapping them here would still compile.
    substitution = RedactionSubstitution{json::field<std::string>(object, "pattern"),
                                         json::field<std::string>(object, "replacement"),
                                         json::field<bool>(object, "caseSensitive")};
}

} // namespace quillmark
