#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

namespace quillmark {

// How close the publishes of the last 24 hours are to the public service's daily allowance.
enum class DeliveryQuotaWarningLevel { normal, approachingLimit, documentedLimitReached };

std::string_view rawValue(DeliveryQuotaWarningLevel level);
std::optional<DeliveryQuotaWarningLevel> deliveryQuotaWarningLevelFromRawValue(std::string_view rawValue);

// JSON form: the raw value as a string.
void to_json(nlohmann::json& object, DeliveryQuotaWarningLevel level);
void from_json(const nlohmann::json& object, DeliveryQuotaWarningLevel& level);

} // namespace quillmark
