#pragma once

#include "delivery/DeliveryQuotaWarningLevel.hpp"

namespace quillmark {

// The publishes to the public service in the last 24 hours and the level that count gives.
struct DeliveryQuotaSnapshot {
    int successfulPublishes = 0;
    DeliveryQuotaWarningLevel warningLevel = DeliveryQuotaWarningLevel::normal;

    friend bool operator==(const DeliveryQuotaSnapshot&, const DeliveryQuotaSnapshot&) = default;
};

} // namespace quillmark
