#pragma once

#include "intake/RuleDecision.hpp"
#include "platform/Uuid.hpp"

#include <optional>

namespace quillmark {

// The rule engine's answer: the decision, and the id of the rule that made it (none when the
// default redaction decided).
struct RuleEvaluation {
    RuleDecision decision;
    std::optional<Uuid> matchingRuleID;

    friend bool operator==(const RuleEvaluation&, const RuleEvaluation&) = default;
};

} // namespace quillmark

template <> struct std::hash<quillmark::RuleEvaluation> {
    std::size_t operator()(const quillmark::RuleEvaluation& evaluation) const noexcept {
        return quillmark::hashFields(evaluation.decision, evaluation.matchingRuleID);
    }
};
