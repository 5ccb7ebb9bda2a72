/*
 * Counts publishes by their dates over a moving window and grades the count. snapshot and
 * recordSuccessfulPublish both drop the dates that left the window before counting, so even a
 * plain look changes the list. Recording then appends the new date and applies the cap, and
 * currentSnapshot turns the list size into a count and a level. Nothing here locks or saves, so
 * the owner must do both.
 */
#include "delivery/RollingDeliveryQuota.hpp"

#include "platform/JsonFields.hpp"

#include <algorithm>

namespace quillmark {

RollingDeliveryQuota::RollingDeliveryQuota(std::vector<Date> dates)
    : successfulPublishDates(std::move(dates)) {
    std::sort(successfulPublishDates.begin(), successfulPublishDates.end());
    dropOldestBeyondCap();
}

DeliveryQuotaSnapshot RollingDeliveryQuota::snapshot(Date now) {
    prune(now);
    return currentSnapshot();
}

DeliveryQuotaSnapshot RollingDeliveryQuota::recordSuccessfulPublish(Date now) {
    prune(now);
    successfulPublishDates.push_back(now);
    dropOldestBeyondCap();
    return currentSnapshot();
}

// The higher bound is tested first, since a count of 250 also passes the lower one: 224 is normal,
// 225 to 249 approaching, 250 and up limit reached.
DeliveryQuotaWarningLevel RollingDeliveryQuota::warningLevel(int publishes) {
    if (publishes >= documentedLimit) {
        return DeliveryQuotaWarningLevel::documentedLimitReached;
    }
    if (publishes >= approachingThreshold) {
        return DeliveryQuotaWarningLevel::approachingLimit;
    }
    return DeliveryQuotaWarningLevel::normal;
}

void RollingDeliveryQuota::prune(Date now) {
    // A date exactly one window old still counts. The stored order is kept as it is, so every
    // date is looked at.
    const Date oldestCounted = now - window;
    std::erase_if(successfulPublishDates, [oldestCounted](Date date) { return date < oldestCounted; });
}

void RollingDeliveryQuota::dropOldestBeyondCap() {
    if (successfulPublishDates.size() > maximumEntries) {
        // Keeps the last maximumEntries dates: of 1003 entries the first 3 go.
        successfulPublishDates.erase(successfulPublishDates.begin(),
                                     successfulPublishDates.end() -
                                         static_cast<std::ptrdiff_t>(maximumEntries));
    }
}

DeliveryQuotaSnapshot RollingDeliveryQuota::currentSnapshot() const {
    const int count = static_cast<int>(successfulPublishDates.size());
    return DeliveryQuotaSnapshot{count, warningLevel(count)};
}

void to_json(nlohmann::json& object, const RollingDeliveryQuota& quota) {
    nlohmann::json dates = nlohmann::json::array();
    for (const Date date : quota.successfulPublishDates) {
        dates.push_back(json::encodeDate(date));
    }
    object = nlohmann::json{{"successfulPublishDates", std::move(dates)}};
}

void from_json(const nlohmann::json& object, RollingDeliveryQuota& quota) {
    // Taken as stored: neither sorted nor capped.
    quota.successfulPublishDates = json::field<std::vector<Date>>(object, "successfulPublishDates");
}

} // namespace quillmark
