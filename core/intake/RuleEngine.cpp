#include "intake/RuleEngine.hpp"

#include "text/RegularExpression.hpp"
#include "text/UnicodeText.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quillmark {

namespace {

icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// The form in which canonically equivalent (and, without case sensitivity, caseless equal) texts
// are identical: NFD, or NFD of the case folding of NFD.
bool comparableForm(std::string_view text, bool caseSensitive, icu::UnicodeString& result) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        return false;
    }
    result = nfd->normalize(unicode(text), status);
    if (!caseSensitive && U_SUCCESS(status)) {
        result.foldCase(U_FOLD_CASE_DEFAULT);
        result = nfd->normalize(result, status);
    }
    return U_SUCCESS(status);
}

// Whether the pattern occurs in the text as whole characters: an occurrence followed by a
// combining mark would cut a character in two ("cafe" is not found in "café").
bool containsText(std::string_view text, std::string_view pattern, bool caseSensitive) {
    icu::UnicodeString haystack;
    icu::UnicodeString needle;
    if (!comparableForm(text, caseSensitive, haystack) || !comparableForm(pattern, caseSensitive, needle) ||
        needle.isEmpty()) {
        return false;
    }
    for (int32_t start = haystack.indexOf(needle); start >= 0; start = haystack.indexOf(needle, start + 1)) {
        const int32_t end = start + needle.length();
        if (end >= haystack.length() || u_getCombiningClass(haystack.char32At(end)) == 0) {
            return true;
        }
    }
    return false;
}

bool textMatches(std::string_view text, const RuleCondition& condition) {
    switch (condition.kind) {
    case PatternMatchKind::exact:
        return isCanonicallyEqual(text, condition.pattern, !condition.caseSensitive);
    case PatternMatchKind::contains:
        return containsText(text, condition.pattern, condition.caseSensitive);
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
