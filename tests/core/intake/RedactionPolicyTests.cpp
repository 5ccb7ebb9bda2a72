/*
 * Runs redaction policies over small payloads and compares the whole result. A policy holds a
 * treatment for title, subtitle and body plus a list of regular expression substitutions. The
 * treatments go first, the substitutions then run in list order on the text the treatments left,
 * and the source passes through unchanged. Other tests cover fields on which matching hits an ICU
 * limit, equality and hashing, and the JSON form with its decoding errors. Table rows carry a name
 * that is streamed into the failure message, so a failing row can be told from its neighbours.
 */
#include "intake/RedactionPolicy.hpp"
#include "platform/DecodingError.hpp"
#include "text/Localization.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

namespace quillmark {
namespace {

using nlohmann::json;

// The three treatments stand for title, subtitle and body, in that order. Keeping them all means
// that a difference between input and output can come from the substitutions alone.
RedactionPolicy keepAllWith(std::vector<RedactionSubstitution> substitutions) {
    return {ContentTreatment::keep(), ContentTreatment::keep(), ContentTreatment::keep(), std::move(substitutions)};
}

TEST(RedactionPolicy, presetsOnOnePayload) {
    // The fields are source, title, subtitle and body. Short, distinct values show at once which
    // field a preset emptied or replaced.
    const NotificationPayload payload{"Mail", "Hi", "S", "B"};
    struct Case {
        const char* name;
        // A reference is enough because the preset functions return references to long-lived
        // objects, as the address comparison below relies on.
        const RedactionPolicy& policy;
        NotificationPayload expected;
    };
    const Case cases[] = {
        {"full", RedactionPolicy::full(), {"Mail", "Hi", "S", "B"}},
        {"titleOnly", RedactionPolicy::titleOnly(), {"Mail", "Hi", "", ""}},
        {"generic", RedactionPolicy::generic(), {"Mail", localizedCore("New notification"), "", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.policy.apply(payload), c.expected) << c.name;
        EXPECT_TRUE(c.policy.substitutions.empty()) << c.name;
    }
    // The table compares with whatever localizedCore returns, while this line expects the English
    // text itself. It therefore holds only if no translation was in effect when the preset was
    // built.
    EXPECT_EQ(RedactionPolicy::generic().title, ContentTreatment::replace("New notification"));
    // The presets are built once.
    EXPECT_EQ(&RedactionPolicy::generic(), &RedactionPolicy::generic());
}

TEST(RedactionPolicy, treatmentsThenSubstitutions) {
    // The pattern needs at least four digits and takes the whole run, so "123456" becomes one
    // "####" and "12" stays. The source "App 123456" keeps its digits because substitutions do not
    // reach that field.
    const RedactionSubstitution digits{R"(\d{4,})", "####", false};
    struct Case {
        const char* name;
        RedactionPolicy policy;
        NotificationPayload payload;
        NotificationPayload expected;
    };
    // Rows list policy, input and expected output. In the ordering row, title "a" becomes "b"
    // through the first substitution and "c" through the second, while subtitle "b" is touched by
    // the second alone. In the replacement template "$0" is the whole match, "$1" the first group,
    // and a backslash makes the dollar literal, so "42" turns into "<42> $0". Removed fields are
    // empty texts, which "^$" matches, so they come out as "-".
    const Case cases[] = {
        {"digits in every field, never in the source",
         keepAllWith({digits}),
         {"App 123456", "Code 123456", "Code 123456", "Code 123456 and 12"},
         {"App 123456", "Code ####", "Code ####", "Code #### and 12"}},
        {"an invalid pattern changes nothing and the next substitution still runs",
         keepAllWith({{"[abc", "x", false}, digits}),
         {"s", "[abc 12345", "abc", ""},
         {"s", "[abc ####", "abc", ""}},
        {"case-insensitive by default",
         keepAllWith({{"invoice", "bill", false}}),
         {"s", "INVOICE", "Invoice", "invoice"},
         {"s", "bill", "bill", "bill"}},
        {"case-sensitive",
         keepAllWith({{"invoice", "bill", true}}),
         {"s", "INVOICE", "Invoice", "invoice"},
         {"s", "INVOICE", "Invoice", "bill"}},
        {"group template", keepAllWith({{"(a)", "[$1]", false}}), {"s", "cat", "", ""}, {"s", "c[a]t", "", ""}},
        {"whole match and escaped dollar",
         keepAllWith({{"[0-9]+", "<$0> \\$0", false}}),
         {"s", "pay 42", "", ""},
         {"s", "pay <42> $0", "", ""}},
        // A "$" naming no group stands for itself rather than leaving the match unredacted.
        {"dollar naming no group",
         keepAllWith({{"(\\d+)", "US$ $2", false}}),
         {"s", "cost 42", "", ""},
         {"s", "cost US$ $2", "", ""}},
        {"substitutions run in order, each on the result of the one before",
         keepAllWith({{"a", "b", false}, {"b", "c", false}}),
         {"s", "a", "b", ""},
         {"s", "c", "c", ""}},
        {"substitutions also rewrite a replaced title",
         {ContentTreatment::replace("Secret 9999"), ContentTreatment::remove(), ContentTreatment::keep(), {digits}},
         {"s", "t", "sub", "b"},
         {"s", "Secret ####", "", "b"}},
        {"a pattern matching the empty text fills removed fields",
         {ContentTreatment::keep(), ContentTreatment::remove(), ContentTreatment::remove(), {{"^$", "-", false}}},
         {"s", "t", "sub", "b"},
         {"s", "t", "-", "-"}},
        {"text without a match is kept byte for byte",
         keepAllWith({{"zzz", "y", false}}),
         {"s", "bad \xFF byte", "", ""},
         {"s", "bad \xFF byte", "", ""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.policy.apply(c.payload), c.expected) << c.name;
    }
}

// Texts on which matching reaches one of ICU's limits: catastrophic backtracking runs out of time,
// a long repetition of a capturing group runs out of backtracking stack. A PIN stands before and
// after the trouble, so a redaction that gave up half-way would let the second one through.
const std::string backtracking = "PIN 1234 " + std::string(30, 'a') + "! PIN 5678";
// Here the length does the harm: a group repeated 300,000 times saves state for each round,
// whereas the text above needs only 30 letters because the ways to split them multiply.
const std::string longRun = "PIN 1234 " + std::string(300'000, 'a') + " PIN 5678";

TEST(RedactionPolicy, fieldsWhoseMatchingFailsAreEmptied) {
    struct Case {
        const char* name;
        RedactionSubstitution substitution;
        std::string text;
    };
    // In the first row the search finds 1234, then tries "(a+)+!$" on the letters. The "!" is not
    // at the end of the text, so the engine goes through about 2^29 ways of splitting 30 letters.
    // The failure thus comes after one replacement is already done. In the second row the very
    // first search fails, with nothing replaced yet.
    const Case cases[] = {
        {"time limit", {R"(\d{4}|(a+)+!$)", "####", false}, backtracking},
        {"time limit on the first search", {R"((a+)+$|\d{4})", "####", false}, std::string(30, 'a') + "!"},
        {"stack limit", {R"(\d{4}|(a|b)*c)", "####", false}, longRun},
    };
    for (const Case& c : cases) {
        // The second substitution makes the emptying visible and shows that later substitutions
        // still run on the field: the failed title becomes empty, "^$" matches it, and "(hidden)"
        // appears. The body was empty from the start and ends the same way.
        const RedactionPolicy policy = keepAllWith({c.substitution, {"^$", "(hidden)", false}});
        // The other fields are matched on their own and keep their redacted text.
        const NotificationPayload redacted = policy.apply({"s", c.text, "PIN 4321", ""});
        EXPECT_EQ(redacted.title, "(hidden)") << c.name;
        EXPECT_EQ(redacted.subtitle, "PIN ####") << c.name;
        EXPECT_EQ(redacted.body, "(hidden)") << c.name;
    }
    // Texts of that size on which matching stays within the limits are redacted whole.
    const RedactionPolicy digits = keepAllWith({{R"(\d{4})", "####", false}});
    // Guards against refusing long input as such: the same 300,000 letters pass when the pattern
    // needs no backtracking over them, and the PIN on either side is replaced.
    EXPECT_EQ(digits.apply({"s", longRun, "", ""}).title, "PIN #### " + std::string(300'000, 'a') + " PIN ####");
}

TEST(RedactionPolicy, valueEqualityAndHashing) {
    EXPECT_EQ(ContentTreatment::replace("a"), ContentTreatment::replace("a"));
    EXPECT_NE(ContentTreatment::replace("a"), ContentTreatment::replace("b"));
    // Both treatments give an empty field, but they are different values and must stay so, since
    // they also have different JSON forms.
    EXPECT_NE(ContentTreatment::replace(""), ContentTreatment::remove());
    const RedactionPolicy a = keepAllWith({{"x", "y", false}});
    RedactionPolicy b = a;
    EXPECT_EQ(a, b);
    // Equal policies must hash alike or unordered containers would miss them. Unequal policies may
    // collide, so nothing is asserted about their hashes.
    EXPECT_EQ(std::hash<RedactionPolicy>{}(a), std::hash<RedactionPolicy>{}(b));
    // Changes a single flag inside a nested substitution, to show that equality looks into the
    // list and not just at its length.
    b.substitutions[0].caseSensitive = true;
    EXPECT_NE(a, b);
    // Four different values must give four entries, which depends on the hash and the equality
    // working together.
    std::unordered_set<RedactionPolicy> set{a, b, RedactionPolicy::full(), RedactionPolicy::titleOnly()};
    EXPECT_EQ(set.size(), 4u);
}

TEST(RedactionPolicy, jsonForms) {
    const RedactionPolicy policy{ContentTreatment::replace("Hidden"), ContentTreatment::remove(),
                                 ContentTreatment::keep(), {{"(a)", "[$1]", true}}};
    const json encoded = policy;
    const char* expected = R"json({
        "title": {"replace": {"with": "Hidden"}},
        "subtitle": {"remove": {}},
        "body": {"keep": {}},
        "substitutions": [{"pattern": "(a)", "replacement": "[$1]", "caseSensitive": true}]
    })json";
    // Parsed values are compared instead of text, so the order of keys and the spacing do not
    // matter.
    EXPECT_EQ(encoded, json::parse(expected));
    EXPECT_EQ(encoded.get<RedactionPolicy>(), policy);
    for (const RedactionPolicy* preset :
         {&RedactionPolicy::full(), &RedactionPolicy::titleOnly(), &RedactionPolicy::generic()}) {
        EXPECT_EQ(json(*preset).get<RedactionPolicy>(), *preset);
    }

    struct Accepted {
        const char* text;
        ContentTreatment expected;
    };
    // Unknown keys are ignored at both levels, and "other" does not count as a second case key. An
    // empty "with" is still a replacement, not a removal.
    const Accepted accepted[] = {
        {R"({"keep": {}, "other": 1})", ContentTreatment::keep()},
        {R"({"remove": {"with": "ignored"}})", ContentTreatment::remove()},
        {R"({"replace": {"with": "", "x": null}})", ContentTreatment::replace("")},
    };
    for (const Accepted& c : accepted) {
        EXPECT_EQ(json::parse(c.text).get<ContentTreatment>(), c.expected) << c.text;
    }
}

TEST(RedactionPolicy, jsonDecodingFailures) {
    const std::string oneKey = "Invalid number of keys found, expected one.";
    // The braces are left out so that a row can close the object as it stands, without
    // substitutions, or append a substitutions array first.
    const std::string validTreatments = R"("title": {"keep": {}}, "subtitle": {"keep": {}}, "body": {"keep": {}})";
    struct Case {
        const char* name;
        std::string text;
        // Selects the type to decode: the whole policy or a single treatment.
        bool asPolicy;
        DecodingError::Kind kind;
        std::string description; // checked when not empty
    };
    // Only known case keys are counted, so "hide" gives zero, the same error as an empty object.
    // The last row shows that an error inside a policy's title arrives with its kind and
    // description unchanged.
    const Case cases[] = {
        {"two case keys", R"({"keep": {}, "remove": {}})", false, DecodingError::Kind::typeMismatch, oneKey},
        {"no case key", R"({})", false, DecodingError::Kind::typeMismatch, oneKey},
        {"only unknown keys", R"({"hide": {}})", false, DecodingError::Kind::typeMismatch, oneKey},
        {"all three case keys", R"({"keep": {}, "remove": {}, "replace": {"with": "x"}})", false,
         DecodingError::Kind::typeMismatch, oneKey},
        {"replace without with", R"({"replace": {}})", false, DecodingError::Kind::keyNotFound, ""},
        {"case value not an object", R"({"keep": true})", false, DecodingError::Kind::typeMismatch, ""},
        {"treatment not an object", R"("keep")", false, DecodingError::Kind::typeMismatch, ""},
        {"with of the wrong type", R"({"replace": {"with": 1}})", false, DecodingError::Kind::typeMismatch, ""},
        {"policy without substitutions", "{" + validTreatments + "}", true, DecodingError::Kind::keyNotFound, ""},
        {"policy without body", R"({"title": {"keep": {}}, "subtitle": {"keep": {}}, "substitutions": []})", true,
         DecodingError::Kind::keyNotFound, ""},
        {"substitution without caseSensitive",
         "{" + validTreatments + R"(, "substitutions": [{"pattern": "a", "replacement": "b"}]})", true,
         DecodingError::Kind::keyNotFound, ""},
        {"nested treatment with two keys",
         R"({"title": {"keep": {}, "remove": {}}, "subtitle": {"keep": {}}, "body": {"keep": {}}, "substitutions": []})",
         true, DecodingError::Kind::typeMismatch, oneKey},
    };
    for (const Case& c : cases) {
        const json value = json::parse(c.text);
        try {
            if (c.asPolicy) {
                (void)value.get<RedactionPolicy>();
            } else {
                (void)value.get<ContentTreatment>();
            }
            // Reached when decoding returned normally. An exception of another type is not caught
            // here and fails the whole test.
            ADD_FAILURE() << c.name;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name;
            if (!c.description.empty()) {
                EXPECT_EQ(error.description(), c.description) << c.name;
            }
        }
    }
}

} // namespace
} // namespace quillmark
