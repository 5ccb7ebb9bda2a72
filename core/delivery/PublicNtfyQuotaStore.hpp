#pragma once

#include "delivery/RollingDeliveryQuota.hpp"
#include "platform/KeyValueStore.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace quillmark {

inline constexpr const char* publicNtfyQuotaKey = "public-ntfy-quota-v1";

// Keeps the rolling publish record in the key-value store and guards it with a lock. No
// operation fails: a record that cannot be read starts empty, and storage errors are ignored.
class PublicNtfyQuotaStore {
public:
    // Reads the stored record once; writes nothing.
    PublicNtfyQuotaStore(std::shared_ptr<KeyValueStore> defaults, std::string key);

    PublicNtfyQuotaStore(const PublicNtfyQuotaStore&) = delete;
    PublicNtfyQuotaStore& operator=(const PublicNtfyQuotaStore&) = delete;

    // Writes the record back only when dates fell out of the window.
    DeliveryQuotaSnapshot snapshot(Date now);
    DeliveryQuotaSnapshot recordSuccessfulPublish(Date now);
    // Forgets every publish and removes the stored record.
    void reset();

private:
    // Callers hold m_lock.
    void save();

    std::shared_ptr<KeyValueStore> m_defaults;
    std::string m_key;
    std::mutex m_lock;
    RollingDeliveryQuota m_quota;
};

} // namespace quillmark
