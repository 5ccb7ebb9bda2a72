#pragma once

#include "intake/RedactionPolicy.hpp"

#include <nlohmann/json_fwd.hpp>

namespace quillmark {

// What a matching rule does: forward the notification redacted by its own policy, or drop it.
struct RuleAction {
    enum class Kind { forward, drop };

    Kind kind = Kind::drop;
    // Only `forward` carries a policy.
    RedactionPolicy redaction;

    static RuleAction forward(RedactionPolicy policy) { return {Kind::forward, std::move(policy)}; }
    static RuleAction drop() { return {Kind::drop, {}}; }

    friend bool operator==(const RuleAction& a, const RuleAction& b) {
        return a.kind == b.kind && (a.kind != Kind::forward || a.redaction == b.redaction);
    }
};

// JSON form: {"forward": {"redaction": policy}} or {"drop": {}}.
void to_json(nlohmann::json& object, const RuleAction& action);
void from_json(const nlohmann::json& object, RuleAction& action);

} // namespace quillmark

template <> struct std::hash<quillmark::RuleAction> {
    std::size_t operator()(const quillmark::RuleAction& action) const noexcept {
        using Kind = quillmark::RuleAction::Kind;
        return quillmark::hashFields(action.kind, action.kind == Kind::forward
                                                      ? std::hash<quillmark::RedactionPolicy>{}(action.redaction)
                                                      : std::size_t{0});
    }
};
