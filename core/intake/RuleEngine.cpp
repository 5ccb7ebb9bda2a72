#include "intake/RuleEngine.hpp"

#include "text/RegularExpression.hpp"
#include "text/UnicodeText.hpp"

namespace quillmark {

namespace {

// `whenMatchingFails` is what a regular expression that reaches ICU's limits on this text answers.
bool textMatches(std::string_view text, const RuleCondition& condition, bool whenMatchingFails) {
    switch (condition.kind) {
    case PatternMatchKind::exact:
        return isCanonicallyEqual(text, condition.pattern, !condition.caseSensitive);
    case PatternMatchKind::contains:
        return containsCanonically(text, condition.pattern, !condition.caseSensitive);
    case PatternMatchKind::regularExpression: {
        // Compiled for every text on purpose; a pattern that does not compile matches nothing.
        const auto expression = RegularExpression::compile(condition.pattern, condition.caseSensitive);
        return expression && expression->hasMatch(text).value_or(whenMatchingFails);
    }
    }
    return false;
}

bool conditionHolds(const RuleCondition& condition, std::string_view sourceIdentifier,
                    const NotificationPayload& payload, bool whenMatchingFails) {
    const auto matches = [&](std::string_view text) { return textMatches(text, condition, whenMatchingFails); };
    switch (condition.field) {
    case RuleField::sourceIdentifier:
        return matches(sourceIdentifier);
    case RuleField::source:
        return matches(payload.source);
    case RuleField::title:
        return matches(payload.title);
    case RuleField::subtitle:
        return matches(payload.subtitle);
    case RuleField::body:
        return matches(payload.body);
    case RuleField::anyText:
        return matches(payload.title) || matches(payload.subtitle) || matches(payload.body);
    }
    return false;
}

bool ruleMatches(const NotificationRule& rule, std::string_view sourceIdentifier,
                 const NotificationPayload& payload) {
    if (rule.conditions.empty()) {
        return true;
    }
    // A text that a regular expression cannot be matched against (ICU's limits) must not slip past
    // a drop rule, nor bring in a forward rule's own, perhaps laxer, redaction.
    const bool whenMatchingFails = rule.action.kind == RuleAction::Kind::drop;
    // Every condition is evaluated; none is cut short by the ones before it.
    std::size_t holding = 0;
    for (const RuleCondition& condition : rule.conditions) {
        if (conditionHolds(condition, sourceIdentifier, payload, whenMatchingFails)) {
            ++holding;
        }
    }
    return rule.matchAllConditions ? holding == rule.conditions.size() : holding > 0;
}

} // namespace

RuleEvaluation RuleEngine::evaluate(std::string_view sourceIdentifier,
                                    const NotificationPayload& payload) const {
    for (const NotificationRule& rule : rules) {
        if (!rule.isEnabled || !ruleMatches(rule, sourceIdentifier, payload)) {
            continue;
        }
        switch (rule.action.kind) {
        case RuleAction::Kind::drop:
            return {RuleDecision::drop(), rule.id};
        case RuleAction::Kind::forward:
            return {RuleDecision::forward(rule.action.redaction.apply(payload)), rule.id};
        }
    }
    return {RuleDecision::forward(defaultRedaction.apply(payload)), std::nullopt};
}

} // namespace quillmark
