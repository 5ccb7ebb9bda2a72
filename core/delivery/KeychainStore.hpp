#pragma once

#include "delivery/KeychainBackend.hpp"
#include "delivery/KeychainStoreError.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

// Small secrets (the topic, the access token, the password), one item per account under one
// service name. Bytes in, bytes out: the store gives them no meaning. A missing item reads as
// nothing and deletes without error; every other failure is a KeychainStoreError.
class KeychainStore {
public:
    KeychainStore(std::shared_ptr<KeychainBackend> backend, std::string service,
                  std::optional<std::string> accessGroup = std::nullopt);

    KeychainStore(const KeychainStore&) = delete;
    KeychainStore& operator=(const KeychainStore&) = delete;

    const std::string& service() const { return m_service; }
    const std::optional<std::string>& accessGroup() const { return m_accessGroup; }

    void saveData(std::span<const std::uint8_t> data, std::string_view account);
    void saveString(std::string_view text, std::string_view account);
    std::optional<std::vector<std::uint8_t>> readData(std::string_view account);
    // Nothing also when the stored bytes are not valid UTF-8.
    std::optional<std::string> readString(std::string_view account);
    void remove(std::string_view account);

private:
    KeychainItemQuery query(std::string_view account) const;

    std::shared_ptr<KeychainBackend> m_backend;
    std::string m_service;
    std::optional<std::string> m_accessGroup;
    std::mutex m_lock;
};

} // namespace quillmark
