/*
 * Pins the JSON form and value semantics of notification rules: enum names, UUID text, round
 * trips, error kinds, equality and hashing. Most tests start from sampleRule(), change the struct
 * or its JSON, and compare the outcome. Each call builds a new rule, so a test can alter its copy
 * without affecting another. Failure cases expect a DecodingError of a given kind, and some also
 * check its description.
 */
#include "intake/NotificationRule.hpp"
#include "platform/DecodingError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <unordered_set>

namespace quillmark {
namespace {

using nlohmann::json;

// Expected both when there are too many keys and when there are none, for an action as well as for
// a content treatment.
const std::string oneKey = "Invalid number of keys found, expected one.";

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. On bad text the
// failure is recorded and a default Uuid lets the caller go on.
Uuid uuid(const char* text) {
    const auto parsed = Uuid::fromString(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Uuid{});
}

// Neighbouring values differ on purpose: the two flags, the two caseSensitive settings and the
// three treatments. A decoder that read one key in place of another would then break the round
// trip. The equality test also depends on these values, for example on isEnabled being true before
// it sets it to false.
NotificationRule sampleRule() {
    return NotificationRule{uuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
                            "Hide invoices",
                            true,
                            false,
                            {{RuleField::anyText, "invoice", PatternMatchKind::contains, false},
                             {RuleField::sourceIdentifier, "^com\\.apple\\.", PatternMatchKind::regularExpression, true}},
                            RuleAction::forward({ContentTreatment::keep(), ContentTreatment::remove(),
                                                 ContentTreatment::replace("Hidden"), {{"\\d+", "#", false}}})};
}

TEST(NotificationRule, rawValues) {
    // These names are the JSON form. Renaming one would make JSON written with the old name fail
    // to decode, since unknown names are reported as dataCorrupted.
    const std::pair<RuleField, const char*> fields[] = {
        {RuleField::sourceIdentifier, "sourceIdentifier"}, {RuleField::source, "source"},
        {RuleField::title, "title"},       {RuleField::subtitle, "subtitle"},
        {RuleField::body, "body"},         {RuleField::anyText, "anyText"},
    };
    for (const auto& [field, raw] : fields) {
        EXPECT_EQ(rawValue(field), raw);
        EXPECT_EQ(ruleFieldFromRawValue(raw), field);
        EXPECT_EQ(json(field), raw);
    }
    const std::pair<PatternMatchKind, const char*> kinds[] = {
        {PatternMatchKind::exact, "exact"},
        {PatternMatchKind::contains, "contains"},
        {PatternMatchKind::regularExpression, "regularExpression"},
    };
    for (const auto& [kind, raw] : kinds) {
        EXPECT_EQ(rawValue(kind), raw);
        EXPECT_EQ(patternMatchKindFromRawValue(raw), kind);
        EXPECT_EQ(json(kind), raw);
    }
    // None of these names belongs to either enum, so both lookups must refuse all four. "Exact"
    // and "anytext" differ from real names only in case, which shows that matching is
    // case-sensitive.
    for (const char* other : {"regex", "Exact", "", "anytext"}) {
        EXPECT_FALSE(ruleFieldFromRawValue(other).has_value()) << other;
        EXPECT_FALSE(patternMatchKindFromRawValue(other).has_value()) << other;
    }
}

TEST(NotificationRule, jsonRoundTripKeepsEveryField) {
    const NotificationRule rule = sampleRule();
    const json encoded = rule;
    EXPECT_EQ(encoded.at("id"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // A case is written as an object whose single key is the case name and whose value holds its
    // arguments by name, here "with". A case without arguments, such as drop, holds an empty
    // object.
    EXPECT_EQ(encoded.at("action").at("forward").at("redaction").at("body"), json::parse(R"({"replace":{"with":"Hidden"}})"));
    EXPECT_EQ(encoded.at("conditions").at(1),
              json::parse(R"({"field":"sourceIdentifier","pattern":"^com\\.apple\\.","kind":"regularExpression","caseSensitive":true})"));
    EXPECT_EQ(encoded.get<NotificationRule>(), rule);

    NotificationRule dropping = rule;
    dropping.action = RuleAction::drop();
    // A rule without conditions must come back with an empty list as well.
    dropping.conditions.clear();
    EXPECT_EQ(json(dropping).at("action"), json::parse(R"({"drop":{}})"));
    EXPECT_EQ(json(dropping).get<NotificationRule>(), dropping);
}

TEST(NotificationRule, uuidIsWrittenUpperCaseAndReadInAnyCase) {
    json encoded = sampleRule();
    // Mixed case is read as the same ID, but encoding the decoded rule again writes it in upper
    // case, so the original spelling is not kept.
    encoded["id"] = "e621e1f8-c36c-495a-93fc-0c247a3E6E5F";
    EXPECT_EQ(encoded.get<NotificationRule>().id, sampleRule().id);
    EXPECT_EQ(json(encoded.get<NotificationRule>()).at("id"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

    // In turn: no hyphens, surrounding braces, one digit short, a letter that is not hexadecimal,
    // a plus sign in place of a hyphen, and empty text. All are strings, so the kind is
    // dataCorrupted; an ID that is a number is a typeMismatch.
    for (const char* bad : {"E621E1F8C36C495A93FC0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                            "E621E1F8-C36C-495A-93FC+0C247A3E6E5F", ""}) {
        EXPECT_FALSE(Uuid::fromString(bad).has_value()) << bad;
        // Only the ID is replaced and the rest of the rule stays valid, so the error can come from
        // nowhere else.
        encoded["id"] = bad;
        try {
            (void)encoded.get<NotificationRule>();
            ADD_FAILURE() << bad;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << bad;
        }
    }
}

TEST(NotificationRule, jsonDecodingAcceptsExtraKeys) {
    EXPECT_EQ(json::parse(R"({"field":"anyText","pattern":"x","kind":"contains","caseSensitive":false,"n":1})")
                  .get<RuleCondition>(),
              (RuleCondition{RuleField::anyText, "x", PatternMatchKind::contains, false}));
    // An empty pattern is accepted, even for a regular expression.
    EXPECT_EQ(json::parse(R"({"field":"body","pattern":"","kind":"regularExpression","caseSensitive":true})")
                  .get<RuleCondition>(),
              (RuleCondition{RuleField::body, "", PatternMatchKind::regularExpression, true}));
    EXPECT_EQ(json::parse(R"({"drop": {}})").get<RuleAction>(), RuleAction::drop());
    EXPECT_EQ(json::parse(R"({"drop": {}, "note": 1})").get<RuleAction>(), RuleAction::drop());
    // The contents of drop are ignored, so a redaction of the wrong type does no harm here. The
    // value must still be an object: "drop":[] is refused in jsonDecodingFailures.
    EXPECT_EQ(json::parse(R"({"drop": {"redaction": 5}})").get<RuleAction>(), RuleAction::drop());
}

TEST(NotificationRule, jsonDecodingFailures) {
    const std::string policy =
        R"({"title":{"keep":{}},"subtitle":{"keep":{}},"body":{"keep":{}},"substitutions":[]})";
    using Decode = std::function<void(const json&)>;
    // Wrapping each target type in the same function signature lets one table cover conditions,
    // actions and whole rules.
    const Decode condition = [](const json& value) { (void)value.get<RuleCondition>(); };
    const Decode action = [](const json& value) { (void)value.get<RuleAction>(); };
    const Decode rule = [](const json& value) { (void)value.get<NotificationRule>(); };
    struct Case {
        const char* name;
        std::string text;
        Decode decode;
        DecodingError::Kind kind;
        std::string description; // checked when not empty
    };
    // A missing key gives keyNotFound, a value of the wrong JSON type gives typeMismatch, and a
    // string with an unknown name gives dataCorrupted. A wrong number of case keys also counts as
    // typeMismatch. The broken policy lacks its other keys too, so the expected error shows that
    // the title is decoded before their absence is reported.
    const Case cases[] = {
        {"condition without caseSensitive", R"({"field":"anyText","pattern":"x","kind":"contains"})", condition,
         DecodingError::Kind::keyNotFound, ""},
        {"kind regex", R"({"field":"anyText","pattern":"x","kind":"regex","caseSensitive":false})", condition,
         DecodingError::Kind::dataCorrupted, ""},
        {"unknown field", R"({"field":"sender","pattern":"x","kind":"exact","caseSensitive":false})", condition,
         DecodingError::Kind::dataCorrupted, ""},
        {"field not a string", R"({"field":3,"pattern":"x","kind":"exact","caseSensitive":false})", condition,
         DecodingError::Kind::typeMismatch, ""},
        {"drop and forward", R"({"drop":{},"forward":{"redaction":)" + policy + "}}", action,
         DecodingError::Kind::typeMismatch, oneKey},
        {"no action key", R"({})", action, DecodingError::Kind::typeMismatch, oneKey},
        {"forward without redaction", R"({"forward":{}})", action, DecodingError::Kind::keyNotFound, ""},
        {"drop with a non-object value", R"({"drop":[]})", action, DecodingError::Kind::typeMismatch, ""},
        {"forward with a broken policy", R"({"forward":{"redaction":{"title":{}}}})", action,
         DecodingError::Kind::typeMismatch, oneKey},
        {"rule without action",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","isEnabled":true,"matchAllConditions":true,"conditions":[]})",
         rule, DecodingError::Kind::keyNotFound, ""},
        {"rule without id", R"({"name":"n","isEnabled":true,"matchAllConditions":true,"conditions":[],"action":{"drop":{}}})",
         rule, DecodingError::Kind::keyNotFound, ""},
        {"conditions not a list",
         R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","isEnabled":true,"matchAllConditions":true,"conditions":{},"action":{"drop":{}}})",
         rule, DecodingError::Kind::typeMismatch, ""},
        {"id not a string",
         R"({"id":7,"name":"n","isEnabled":true,"matchAllConditions":true,"conditions":[],"action":{"drop":{}}})", rule,
         DecodingError::Kind::typeMismatch, ""},
    };
    for (const Case& c : cases) {
        try {
            c.decode(json::parse(c.text));
            ADD_FAILURE() << c.name;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.what();
            if (!c.description.empty()) {
                EXPECT_EQ(error.description(), c.description) << c.name;
            }
        }
    }
}

TEST(NotificationRule, equalityAndHashingCoverEveryField) {
    const NotificationRule rule = sampleRule();
    std::vector<NotificationRule> variants;
    // One variant for each of the rule's six members. A new member needs a higher count here and
    // its own change below, or a gap in equality would go unnoticed.
    for (int i = 0; i < 6; ++i) {
        variants.push_back(rule);
    }
    // Flips the lowest bit of the last byte, the smallest change an ID can have, so a comparison
    // that stops early would miss it.
    variants[0].id.bytes[15] ^= 1;
    variants[1].name = "Other name";
    variants[2].isEnabled = false;
    variants[3].matchAllConditions = true;
    variants[4].conditions[1].caseSensitive = false;
    variants[5].action.redaction.substitutions.clear();
    std::unordered_set<NotificationRule> set{rule};
    for (const NotificationRule& variant : variants) {
        EXPECT_NE(variant, rule);
        set.insert(variant);
    }
    // Six variants and the original make 7. The set settles hash collisions by equality, so this
    // shows that the variants also differ from each other, not that their hashes do.
    EXPECT_EQ(set.size(), variants.size() + 1);
    NotificationRule copy = rule;
    EXPECT_EQ(copy, rule);
    EXPECT_EQ(std::hash<NotificationRule>{}(copy), std::hash<NotificationRule>{}(rule));
    // A policy left in a drop action plays no part.
    NotificationRule dropA = rule;
    dropA.action = RuleAction::drop();
    NotificationRule dropB = dropA;
    // The action stays a drop and only the policy it carries changes. Equality ignores that
    // policy, so the hash must ignore it too, or equal rules could land in different buckets.
    dropB.action.redaction = RedactionPolicy::titleOnly();
    EXPECT_EQ(dropA, dropB);
    EXPECT_EQ(std::hash<NotificationRule>{}(dropA), std::hash<NotificationRule>{}(dropB));
}

} // namespace
} // namespace quillmark
