/*
 * Converts a rule to and from its JSON object; the nested conditions and action go through their
 * own converters, which nlohmann finds by argument-dependent lookup.
 */
#include "intake/NotificationRule.hpp"

#include "platform/JsonFields.hpp"

namespace quillmark {

void to_json(nlohmann::json& object, const NotificationRule& rule) {
    object = nlohmann::json{{"id", rule.id},
                            {"name", rule.name},
                            {"isEnabled", rule.isEnabled},
                            {"matchAllConditions", rule.matchAllConditions},
                            {"conditions", rule.conditions},
                            {"action", rule.action}};
}

void from_json(const nlohmann::json& object, NotificationRule& rule) {
    // The values are positional and must follow the struct's member order. The new rule is
    // complete before it is assigned, so an exception while reading a key leaves the old one in
    // place.
    rule = NotificationRule{json::field<Uuid>(object, "id"),
                            json::field<std::string>(object, "name"),
                            json::field<bool>(object, "isEnabled"),
                            json::field<bool>(object, "matchAllConditions"),
                            json::field<std::vector<RuleCondition>>(object, "conditions"),
                            json::field<RuleAction>(object, "action")};
}

} // namespace quillmark
