#include "intake/RuleEngine.hpp"

#include "text/RegularExpression.hpp"
#include "text/UnicodeText.hpp"

namespace quillmark {

namespace {

bool textMatches(std::string_view text, const RuleCondition& condition) {
    switch (condition.kind) {
    case PatternMatchKind::exact:
        return isCanonicallyEqual(text, condition.pattern, !condition.caseSensitive);
    case PatternMatchKind::contains:
        return containsCanonically(text, condition.pattern, !condition.caseSensitive);
    case PatternMatchKind::regularExpression: {
        // Compiled for every text on purpose; a pattern that does not compile matches nothing.
        const auto expression = RegularExpression::compile(condition.pattern, condition.caseSensitive);
        return expression && expression->hasMatch(text);
    }
    }
    return false;
}

bool conditionHolds(const RuleCondition& condition, std::string_view sourceIdentifier,
                    const NotificationPayload& payload) {
    switch (condition.field) {
    case RuleField::sourceIdentifier:
        return textMatches(sourceIdentifier, condition);
    case RuleField::source:
        return textMatches(payload.source, condition);
    case RuleField::title:
        return textMatches(payload.title, condition);
    case RuleField::subtitle:
        return textMatches(payload.subtitle, condition);
    case RuleField::body:
        return textMatches(payload.body, condition);
    case RuleField::anyText:
        return textMatches(payload.title, condition) || textMatches(payload.subtitle, condition) ||
               textMatches(payload.body, condition);
    }
    return false;
}

bool ruleMatches(const NotificationRule& rule, std::string_view sourceIdentifier,
                 const NotificationPayload& payload) {
    if (rule.conditions.empty()) {
        return true;
    }
    // Every condition is evaluated; none is cut short by the ones before it.
    std::size_t holding = 0;
    for (const RuleCondition& condition : rule.conditions) {
        if (conditionHolds(condition, sourceIdentifier, payload)) {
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
