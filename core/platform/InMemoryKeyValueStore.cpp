/*
 * Serves values from a map guarded by one mutex. Each operation checks the key before it takes the
 * lock, so a refused key throws without touching the map.
 */
#include "platform/InMemoryKeyValueStore.hpp"

namespace quillmark {

std::optional<std::vector<std::uint8_t>> InMemoryKeyValueStore::data(std::string_view key) const {
    requireValidKey(key);
    std::lock_guard lock(m_mutex);
    const auto found = m_values.find(key);
    if (found == m_values.end()) {
        return std::nullopt;
    }
    // The result is a copy made while the lock is still held, so later writes cannot change it.
    return found->second;
}

void InMemoryKeyValueStore::setData(std::span<const std::uint8_t> data, std::string_view key) {
    requireValidKey(key);
    std::lock_guard lock(m_mutex);
    m_values.insert_or_assign(std::string(key), std::vector<std::uint8_t>(data.begin(), data.end()));
}

void InMemoryKeyValueStore::removeValue(std::string_view key) {
    requireValidKey(key);
    std::lock_guard lock(m_mutex);
    const auto found = m_values.find(key);
    if (found != m_values.end()) {
        m_values.erase(found);
    }
}

} // namespace quillmark
