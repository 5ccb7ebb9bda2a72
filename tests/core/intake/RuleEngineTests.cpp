/*
 * Checks how an engine turns a list of rules into one decision about a notification. It walks the
 * rules in order, passes over disabled ones, and lets the first match decide: drop, or forward the
 * payload redacted by that rule's own policy. Without a match the default policy redacts and the
 * result carries no rule id. The tests cover the walk, regular expressions that hit an ICU limit,
 * and the matching of single conditions. Small builders derive rule ids from a number, so an
 * expected result can name the rule that decided.
 */
#include "intake/RuleEngine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmark {
namespace {

// Writes the number into the last byte alone, so rules built with different numbers have different
// ids and an expected id can be rebuilt from its number.
Uuid ruleID(std::uint8_t n) {
    Uuid id;
    id.bytes[15] = n;
    return id;
}

// Matching ignores case unless a row asks otherwise, which lets "invoice" find "Invoice" in the
// payloads below.
RuleCondition condition(RuleField field, std::string pattern, PatternMatchKind kind, bool caseSensitive = false) {
    return {field, std::move(pattern), kind, caseSensitive};
}

// By default a rule is enabled and needs all its conditions. Rows that pass false for matchAll
// need one condition only; the last argument switches the rule off.
NotificationRule rule(std::uint8_t n, std::vector<RuleCondition> conditions, RuleAction action,
                      bool matchAll = true, bool enabled = true) {
    return {ruleID(n), "rule " + std::to_string(n), enabled, matchAll, std::move(conditions), std::move(action)};
}

// The application identifier is not part of the payload and is handed to evaluate separately.
const NotificationPayload mail{"Mail", "Hello", "From Ann", "Your Invoice is ready"};
const std::string mailID = "com.apple.mail";

TEST(RuleEngine, ruleWalk) {
    const RuleCondition bodyInvoice = condition(RuleField::body, "invoice", PatternMatchKind::contains);
    const RuleCondition titleNever = condition(RuleField::title, "nothing like it", PatternMatchKind::contains);
    // An unclosed group, which cannot be compiled. This differs from a pattern that compiles and
    // then fails on a certain text, tested further down.
    const RuleCondition brokenRegex = condition(RuleField::title, "(", PatternMatchKind::regularExpression);
    const RuleAction forwardFull = RuleAction::forward(RedactionPolicy::full());
    const RuleAction forwardTitleOnly = RuleAction::forward(RedactionPolicy::titleOnly());
    // What the title-only default gives for the mail payload: subtitle and body are emptied, and
    // the missing id says that no rule matched.
    const RuleEvaluation byDefaultTitleOnly{RuleDecision::forward({"Mail", "Hello", "", ""}), std::nullopt};
    const RuleEvaluation fullBy1{RuleDecision::forward(mail), ruleID(1)};
    const RuleEvaluation fullBy2{RuleDecision::forward(mail), ruleID(2)};

    struct Case {
        const char* name;
        std::vector<NotificationRule> rules;
        RedactionPolicy defaultRedaction;
        RuleEvaluation expected;
    };
    // The default is chosen so that it cannot be mistaken for the rule's result: rows expecting
    // the full payload use the generic default, so the full text must come from the rule. In the
    // disabled row, rule 1 would drop the mail if it were looked at, yet rule 2 decides. A rule
    // without conditions matches, as there is nothing that could fail. In the last row the generic
    // default would empty the body, but the condition still finds "Invoice" there, since matching
    // uses the original payload.
    const Case cases[] = {
        {"no rules: the default applies without a rule id", {}, RedactionPolicy::titleOnly(), byDefaultTitleOnly},
        {"no rule matches", {rule(1, {titleNever}, RuleAction::drop())}, RedactionPolicy::titleOnly(),
         byDefaultTitleOnly},
        {"a disabled rule is passed over",
         {rule(1, {bodyInvoice}, RuleAction::drop(), true, false), rule(2, {bodyInvoice}, forwardFull)},
         RedactionPolicy::generic(), fullBy2},
        {"no conditions matches everything", {rule(1, {}, RuleAction::drop())}, RedactionPolicy::full(),
         {RuleDecision::drop(), ruleID(1)}},
        {"first match wins", {rule(1, {bodyInvoice}, forwardFull), rule(2, {}, RuleAction::drop())},
         RedactionPolicy::generic(), fullBy1},
        {"all conditions must hold", {rule(1, {bodyInvoice, titleNever}, RuleAction::drop())},
         RedactionPolicy::titleOnly(), byDefaultTitleOnly},
        {"any condition suffices", {rule(1, {titleNever, bodyInvoice}, RuleAction::drop(), false)},
         RedactionPolicy::titleOnly(), {RuleDecision::drop(), ruleID(1)}},
        {"an uncompilable pattern is false, another condition still matches",
         {rule(1, {brokenRegex, bodyInvoice}, forwardFull, false)}, RedactionPolicy::generic(), fullBy1},
        {"an uncompilable pattern alone never matches", {rule(1, {brokenRegex}, RuleAction::drop(), false)},
         RedactionPolicy::titleOnly(), byDefaultTitleOnly},
        {"the rule's own policy replaces the default", {rule(1, {bodyInvoice}, forwardFull)},
         RedactionPolicy::generic(), fullBy1},
        {"the rule's policy redacts", {rule(1, {}, forwardTitleOnly)}, RedactionPolicy::full(),
         {RuleDecision::forward({"Mail", "Hello", "", ""}), ruleID(1)}},
        {"conditions see the payload before redaction",
         {rule(1, {condition(RuleField::body, "Invoice", PatternMatchKind::contains, true)}, RuleAction::drop())},
         RedactionPolicy::generic(), {RuleDecision::drop(), ruleID(1)}},
    };
    for (const Case& c : cases) {
        const RuleEngine engine{c.rules, c.defaultRedaction};
        EXPECT_EQ(engine.evaluate(mailID, mail), c.expected) << c.name;
    }
}

// A pattern that fails while matching leaves the answer unknown, and the engine then takes the
// side that reveals less. A drop rule counts as matched, a forward rule as not matched. A pattern
// that does not compile is simply false, even in a drop rule.
TEST(RuleEngine, regularExpressionsThatFailToMatchFailClosed) {
    // (a+)+$ backtracks without end on a run of a's that does not end the text: ICU's time limit.
    // A capturing repetition over 300,000 characters: ICU's stack limit.
    const NotificationPayload hostile{"Mail", std::string(30, 'a') + "!", "", std::string(300'000, 'a')};
    // The closing "!" keeps "$" from matching after the letters, so the 30 of them are split in
    // about 2^29 ways before the search could give up.
    const RuleCondition slow = condition(RuleField::title, "(a+)+$", PatternMatchKind::regularExpression);
    // There is no "c" in the body, so the group runs over the whole length and saves state for
    // each round.
    const RuleCondition deep = condition(RuleField::body, "(a|b)*c", PatternMatchKind::regularExpression);
    // The subtitle was empty already and the body is removed by the title-only default, so just
    // source and title remain.
    const RuleEvaluation byDefault{RuleDecision::forward({"Mail", hostile.title, "", ""}), std::nullopt};
    struct Case {
        const char* name;
        std::vector<NotificationRule> rules;
        RuleEvaluation expected;
    };
    // In the third row both forward rules fail to match, one with all conditions required and one
    // with any, and the narrower default applies instead of their full policy. In the last row
    // rule 1 is passed over and rule 2, whose matching fails as well, drops because of its action.
    const Case cases[] = {
        {"a drop rule whose matching runs out of time drops", {rule(1, {slow}, RuleAction::drop())},
         {RuleDecision::drop(), ruleID(1)}},
        {"a drop rule whose matching runs out of stack drops", {rule(1, {deep}, RuleAction::drop())},
         {RuleDecision::drop(), ruleID(1)}},
        {"a forward rule whose matching fails does not bring in its own policy",
         {rule(1, {slow}, RuleAction::forward(RedactionPolicy::full())),
          rule(2, {deep}, RuleAction::forward(RedactionPolicy::full()), false)},
         byDefault},
        {"the walk goes on to the next rule", {rule(1, {slow}, RuleAction::forward(RedactionPolicy::full())),
                                               rule(2, {deep}, RuleAction::drop())},
         {RuleDecision::drop(), ruleID(2)}},
    };
    for (const Case& c : cases) {
        const RuleEngine engine{c.rules, RedactionPolicy::titleOnly()};
        EXPECT_EQ(engine.evaluate(mailID, hostile), c.expected) << c.name;
    }
}

// Puts each condition alone into a drop rule, so whether an id comes back is the answer of that
// one condition.
TEST(RuleEngine, conditionMatching) {
    struct Case {
        const char* name;
        RuleCondition condition;
        std::string identifier;
        NotificationPayload payload;
        bool matches;
    };
    // Shared by rows that need no special text. The subtitle is empty on purpose, for the row that
    // compares it with an empty pattern.
    const NotificationPayload plain{"Mail", "Hello", "", "Lunch?"};
    // An empty pattern equals an empty text under exact but is never found under contains. The
    // accented rows compare "\xC3\xA9", one composed letter, with "e\xCC\x81", a letter plus
    // combining accent; they are equal even with case respected. Still, "cafe" is not found in the
    // accented word, though its decomposed form starts with those four letters. Full folding turns
    // the sharp s into "ss", so it equals "STRASSE". That literal is written in two pieces because
    // a following "e" would be read as another hex digit.
    const Case cases[] = {
        {"anyText finds the body, ignoring case", condition(RuleField::anyText, "invoice", PatternMatchKind::contains),
         mailID, {"Mail", "Hi", "", "Invoice attached"}, true},
        {"anyText finds the subtitle", condition(RuleField::anyText, "invoice", PatternMatchKind::contains), mailID,
         {"Mail", "Hi", "INVOICE", ""}, true},
        {"anyText ignores the source", condition(RuleField::anyText, "invoice", PatternMatchKind::contains), mailID,
         {"Invoice App", "Hi", "", "Lunch?"}, false},
        {"anyText ignores the identifier", condition(RuleField::anyText, "invoice", PatternMatchKind::contains),
         "com.example.invoice", plain, false},
        {"source", condition(RuleField::source, "mail", PatternMatchKind::exact), mailID, plain, true},
        {"subtitle only looks at the subtitle", condition(RuleField::subtitle, "Hello", PatternMatchKind::contains),
         mailID, plain, false},
        {"exact ignores case", condition(RuleField::sourceIdentifier, "com.apple.mail", PatternMatchKind::exact),
         "COM.APPLE.MAIL", plain, true},
        {"exact with case", condition(RuleField::sourceIdentifier, "com.apple.mail", PatternMatchKind::exact, true),
         "COM.APPLE.MAIL", plain, false},
        {"exact is the whole text", condition(RuleField::sourceIdentifier, "com.apple", PatternMatchKind::exact),
         mailID, plain, false},
        {"exact: composed and decomposed forms are equal",
         condition(RuleField::title, "Caf\xC3\xA9", PatternMatchKind::exact, true), mailID,
         {"Mail", "Cafe\xCC\x81", "", ""}, true},
        {"exact: full case folding", condition(RuleField::title, "STRASSE", PatternMatchKind::exact), mailID,
         {"Mail", "stra\xC3\x9F" "e", "", ""}, true},
        {"exact: the empty pattern equals the empty text", condition(RuleField::subtitle, "", PatternMatchKind::exact),
         mailID, plain, true},
        {"contains: an empty pattern is never found", condition(RuleField::anyText, "", PatternMatchKind::contains),
         mailID, plain, false},
        {"contains: canonically equivalent forms",
         condition(RuleField::title, "e\xCC\x81t\xC3\xA9", PatternMatchKind::contains), mailID,
         {"Mail", "L'\xC3\xA9t\xC3\xA9 est l\xC3\xA0", "", ""}, true},
        {"contains: accented letter ignoring case",
         condition(RuleField::title, "\xC3\x89T\xC3\x89", PatternMatchKind::contains), mailID,
         {"Mail", "L'\xC3\xA9t\xC3\xA9", "", ""}, true},
        {"contains: a letter is not found inside an accented one",
         condition(RuleField::title, "cafe", PatternMatchKind::contains), mailID, {"Mail", "Caf\xC3\xA9", "", ""},
         false},
        {"contains with case", condition(RuleField::body, "lunch", PatternMatchKind::contains, true), mailID, plain,
         false},
        {"regular expression anywhere", condition(RuleField::body, "u.c", PatternMatchKind::regularExpression),
         mailID, plain, true},
        {"regular expression ignoring case",
         condition(RuleField::body, "^LUNCH\\?$", PatternMatchKind::regularExpression), mailID, plain, true},
        {"regular expression with case",
         condition(RuleField::body, "^LUNCH", PatternMatchKind::regularExpression, true), mailID, plain, false},
        {"regular expression that does not compile",
         condition(RuleField::body, "(", PatternMatchKind::regularExpression), mailID, plain, false},
        {"regular expression on the identifier",
         condition(RuleField::sourceIdentifier, "^com\\.apple\\.", PatternMatchKind::regularExpression), mailID,
         plain, true},
    };
    for (const Case& c : cases) {
        // With a single condition it makes no difference whether all or any must hold. The full
        // default plays no part either, since the decision itself is not compared.
        const RuleEngine engine{{rule(1, {c.condition}, RuleAction::drop())}, RedactionPolicy::full()};
        const RuleEvaluation evaluation = engine.evaluate(c.identifier, c.payload);
        // A matching rule leaves its id in the result and the default leaves none, so the presence
        // of the id is enough.
        EXPECT_EQ(evaluation.matchingRuleID.has_value(), c.matches) << c.name;
    }
}

} // namespace
} // namespace quillmark
