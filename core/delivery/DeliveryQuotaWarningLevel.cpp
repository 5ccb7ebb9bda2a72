#include "delivery/DeliveryQuotaWarningLevel.hpp"

#include "platform/RawValueJson.hpp"

#include <array>
#include <string>
#include <utility>

namespace quillmark {

namespace {

constexpr std::array<std::pair<DeliveryQuotaWarningLevel, std::string_view>, 3> rawValues{{
    {DeliveryQuotaWarningLevel::normal, "normal"},
    {DeliveryQuotaWarningLevel::approachingLimit, "approachingLimit"},
    {DeliveryQuotaWarningLevel::documentedLimitReached, "documentedLimitReached"},
}};

} // namespace

std::string_view rawValue(DeliveryQuotaWarningLevel level) {
    for (const auto& [candidate, text] : rawValues) {
        if (candidate == level) {
            return text;
        }
    }
    return {};
}

std::optional<DeliveryQuotaWarningLevel> deliveryQuotaWarningLevelFromRawValue(std::string_view text) {
    for (const auto& [level, candidate] : rawValues) {
        if (candidate == text) {
            return level;
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, DeliveryQuotaWarningLevel level) {
    json = std::string(rawValue(level));
}

void from_json(const nlohmann::json& json, DeliveryQuotaWarningLevel& level) {
    level = json::decodeRawValue<DeliveryQuotaWarningLevel>(json, "DeliveryQuotaWarningLevel",
                                                            deliveryQuotaWarningLevelFromRawValue);
}

} // namespace quillmark
