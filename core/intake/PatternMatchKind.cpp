/*
 * Ties each kind to its JSON text through one table, which the conversions in both directions
 * share, so writing and reading cannot drift apart.
 */
#include "intake/PatternMatchKind.hpp"

#include "platform/JsonCases.hpp"

namespace quillmark {

namespace {

// A new kind needs a row here and a larger size. Changing a text makes JSON written with the old
// one unreadable.
constexpr json::RawValues<PatternMatchKind, 3> rawValues{{
    {PatternMatchKind::exact, "exact"},
    {PatternMatchKind::contains, "contains"},
    {PatternMatchKind::regularExpression, "regularExpression"},
}};

} // namespace

std::string_view rawValue(PatternMatchKind kind) { return json::rawValueOf(rawValues, kind); }

std::optional<PatternMatchKind> patternMatchKindFromRawValue(std::string_view text) {
    return json::caseOf(rawValues, text);
}

void to_json(nlohmann::json& object, PatternMatchKind kind) { object = rawValue(kind); }

void from_json(const nlohmann::json& object, PatternMatchKind& kind) {
    kind = json::decodeRawValue(object, rawValues, "PatternMatchKind");
}

} // namespace quillmark
