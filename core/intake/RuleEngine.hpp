#pragma once

#include "intake/NotificationPayload.hpp"
#include "intake/NotificationRule.hpp"
#include "intake/RedactionPolicy.hpp"
#include "intake/RuleEvaluation.hpp"

#include <string_view>
#include <vector>

namespace quillmark {

// Decides per notification whether it is forwarded and how it is redacted: the first enabled rule
// whose conditions match decides; when none does, the default redaction applies.
struct RuleEngine {
    std::vector<NotificationRule> rules;
    RedactionPolicy defaultRedaction;

    // Pure and never fails. Conditions look at the payload as it came, before any redaction. A
    // regular expression that reaches ICU's matching limits on a text counts as matching it in a
    // drop rule and as not matching it in a forward rule.
    RuleEvaluation evaluate(std::string_view sourceIdentifier, const NotificationPayload& payload) const;
};

} // namespace quillmark
