/*
 * Maps the fields a condition can name to their JSON texts and back, with one table serving both
 * directions.
 */
#include "intake/RuleField.hpp"

#include "platform/JsonCases.hpp"

namespace quillmark {

namespace {

// "anyText" is stored as a value of its own and not spelled out as title, subtitle and body; what
// it covers is settled when a condition is evaluated.
constexpr json::RawValues<RuleField, 6> rawValues{{
    {RuleField::sourceIdentifier, "sourceIdentifier"},
    {RuleField::source, "source"},
    {RuleField::title, "title"},
    {RuleField::subtitle, "subtitle"},
    {RuleField::body, "body"},
    {RuleField::anyText, "anyText"},
}};

} // namespace

std::string_view rawValue(RuleField field) { return json::rawValueOf(rawValues, field); }

std::optional<RuleField> ruleFieldFromRawValue(std::string_view text) { return json::caseOf(rawValues, text); }

void to_json(nlohmann::json& object, RuleField field) { object = rawValue(field); }

void from_json(const nlohmann::json& object, RuleField& field) {
    field = json::decodeRawValue(object, rawValues, "RuleField");
}

} // namespace quillmark
