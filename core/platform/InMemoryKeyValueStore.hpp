#pragma once

#include "platform/KeyValueStore.hpp"

#include <map>
#include <mutex>
#include <string>

namespace quillmark {

// Keeps the values in memory only; for tests. Refuses the same keys as the file store.
class InMemoryKeyValueStore final : public KeyValueStore {
public:
    std::optional<std::vector<std::uint8_t>> data(std::string_view key) const override;
    void setData(std::span<const std::uint8_t> data, std::string_view key) override;
    void removeValue(std::string_view key) override;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<std::uint8_t>, std::less<>> m_values;
};

} // namespace quillmark
