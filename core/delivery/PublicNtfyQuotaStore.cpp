#include "delivery/PublicNtfyQuotaStore.hpp"

#include <exception>
#include <nlohmann/json.hpp>

namespace quillmark {

namespace {

RollingDeliveryQuota loadQuota(const KeyValueStore& defaults, const std::string& key) {
    try {
        const auto stored = defaults.data(key);
        if (stored) {
            return nlohmann::json::parse(stored->begin(), stored->end()).get<RollingDeliveryQuota>();
        }
    } catch (const std::exception&) {
        // Unreadable or damaged: start empty and leave the stored value until the next write.
    }
    return RollingDeliveryQuota{};
}

} // namespace

PublicNtfyQuotaStore::PublicNtfyQuotaStore(std::shared_ptr<KeyValueStore> defaults, std::string key)
    : m_defaults(std::move(defaults)), m_key(std::move(key)), m_quota(loadQuota(*m_defaults, m_key)) {}

DeliveryQuotaSnapshot PublicNtfyQuotaStore::snapshot(Date now) {
    std::lock_guard lock(m_lock);
    const std::size_t countBefore = m_quota.successfulPublishDates.size();
    const DeliveryQuotaSnapshot result = m_quota.snapshot(now);
    // Pruning only removes dates, so an unchanged count means an unchanged list.
    if (m_quota.successfulPublishDates.size() != countBefore) {
        save();
    }
    return result;
}

DeliveryQuotaSnapshot PublicNtfyQuotaStore::recordSuccessfulPublish(Date now) {
    std::lock_guard lock(m_lock);
    const DeliveryQuotaSnapshot result = m_quota.recordSuccessfulPublish(now);
    save();
    return result;
}

void PublicNtfyQuotaStore::reset() {
    std::lock_guard lock(m_lock);
    m_quota = RollingDeliveryQuota{};
    try {
        m_defaults->removeValue(m_key);
    } catch (const std::exception&) {
        // Storage errors are not reported; the record in memory is empty either way.
    }
}

void PublicNtfyQuotaStore::save() {
    try {
        const std::string encoded = nlohmann::json(m_quota).dump();
        m_defaults->setData(std::span(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size()),
                            m_key);
    } catch (const std::exception&) {
        // An encoding or storage failure leaves the stored value as it was.
    }
}

} // namespace quillmark
