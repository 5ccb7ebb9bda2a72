#pragma once

#include "delivery/DeliveryQuotaSnapshot.hpp"
#include "platform/Dates.hpp"

#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <vector>

namespace quillmark {

// The dates of the successful publishes to the public service, oldest first, counted over a
// rolling 24-hour window.
struct RollingDeliveryQuota {
    static constexpr std::chrono::seconds window{86'400};
    static constexpr int approachingThreshold = 225;
    static constexpr int documentedLimit = 250;
    static constexpr std::size_t maximumEntries = 1000;

    std::vector<Date> successfulPublishDates;

    RollingDeliveryQuota() = default;
    // Sorts the dates and keeps the newest maximumEntries of them.
    explicit RollingDeliveryQuota(std::vector<Date> dates);

    // Both forget the dates older than the window first.
    DeliveryQuotaSnapshot snapshot(Date now);
    DeliveryQuotaSnapshot recordSuccessfulPublish(Date now);

    static DeliveryQuotaWarningLevel warningLevel(int publishes);

    friend bool operator==(const RollingDeliveryQuota&, const RollingDeliveryQuota&) = default;

private:
    void prune(Date now);
    // The list is oldest first here, so the front goes.
    void dropOldestBeyondCap();
    DeliveryQuotaSnapshot currentSnapshot() const;
};

// JSON form: {"successfulPublishDates": [seconds since 2001-01-01, …]}, read back as stored.
void to_json(nlohmann::json& object, const RollingDeliveryQuota& quota);
void from_json(const nlohmann::json& object, RollingDeliveryQuota& quota);

} // namespace quillmark
