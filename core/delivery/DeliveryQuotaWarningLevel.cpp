/*
 * Converts quota warning levels to and from text and JSON. Both directions read one table, so the
 * plain text and the JSON form stay the same.
 */
#include "delivery/DeliveryQuotaWarningLevel.hpp"

#include "platform/JsonCases.hpp"

#include <string>

namespace quillmark {

namespace {

// A new level needs a row here and a higher count. Changing a string also changes which JSON text
// is accepted.
constexpr json::RawValues<DeliveryQuotaWarningLevel, 3> rawValues{{
    {DeliveryQuotaWarningLevel::normal, "normal"},
    {DeliveryQuotaWarningLevel::approachingLimit, "approachingLimit"},
    {DeliveryQuotaWarningLevel::documentedLimitReached, "documentedLimitReached"},
}};

} // namespace

std::string_view rawValue(DeliveryQuotaWarningLevel value) {
    return json::rawValueOf(rawValues, value);
}

std::optional<DeliveryQuotaWarningLevel> deliveryQuotaWarningLevelFromRawValue(std::string_view text) {
    return json::caseOf(rawValues, text);
}

void to_json(nlohmann::json& object, DeliveryQuotaWarningLevel level) {
    object = std::string(rawValue(level));
}

void from_json(const nlohmann::json& object, DeliveryQuotaWarningLevel& level) {
    level = json::decodeRawValue(object, rawValues, "DeliveryQuotaWarningLevel");
}

} // namespace quillmark
