#pragma once

#include "intake/RuleAction.hpp"
#include "intake/RuleCondition.hpp"
#include "platform/Uuid.hpp"

#include <boost/container_hash/hash.hpp>
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace quillmark {

// Which notifications a rule applies to and what then happens to them. An empty condition list
// always matches; the name is for people and plays no part in evaluation.
struct NotificationRule {
    Uuid id;
    std::string name;
    bool isEnabled = true;
    // True: every condition must hold. False: at least one.
    bool matchAllConditions = true;
    std::vector<RuleCondition> conditions;
    RuleAction action;

    friend bool operator==(const NotificationRule&, const NotificationRule&) = default;
};

// JSON form: {"id": UUID string, "name": string, "isEnabled": boolean, "matchAllConditions":
// boolean, "conditions": [condition, …], "action": action}.
void to_json(nlohmann::json& object, const NotificationRule& rule);
void from_json(const nlohmann::json& object, NotificationRule& rule);

} // namespace quillmark

template <> struct std::hash<quillmark::NotificationRule> {
    std::size_t operator()(const quillmark::NotificationRule& rule) const noexcept {
        std::size_t seed = quillmark::hashFields(rule.id, rule.name, rule.isEnabled, rule.matchAllConditions);
        for (const auto& condition : rule.conditions) {
            boost::hash_combine(seed, std::hash<quillmark::RuleCondition>{}(condition));
        }
        boost::hash_combine(seed, std::hash<quillmark::RuleAction>{}(rule.action));
        return seed;
    }
};
