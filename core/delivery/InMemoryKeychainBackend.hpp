#pragma once

#include "delivery/KeychainBackend.hpp"

#include <map>
#include <mutex>
#include <tuple>

namespace quillmark {

// Items kept in memory, for tests that need a secret store without the Secret Service. It can be
// told to fail an operation with a given status.
class InMemoryKeychainBackend final : public KeychainBackend {
public:
    enum class Operation { update, add, copyData, remove };

    KeychainStatus update(const KeychainItemQuery& query, std::span<const std::uint8_t> data) override;
    KeychainStatus add(const KeychainItemQuery& query, std::span<const std::uint8_t> data) override;
    KeychainReadResult copyData(const KeychainItemQuery& query) override;
    KeychainStatus remove(const KeychainItemQuery& query) override;

    // Every later call of the operation (for that account only, when one is given) reports the
    // status and changes nothing, until clearFailures().
    void setFailure(Operation operation, KeychainStatus status,
                    std::optional<std::string> account = std::nullopt);
    void clearFailures();

    std::size_t itemCount() const;

private:
    using Key = std::tuple<std::string, std::string, std::optional<std::string>>;
    struct Failure {
        Operation operation;
        KeychainStatus status;
        std::optional<std::string> account;
    };

    std::optional<KeychainStatus> failure(Operation operation, const KeychainItemQuery& query) const;
    static bool matches(const Key& key, const KeychainItemQuery& query);

    mutable std::mutex m_mutex;
    std::map<Key, std::vector<std::uint8_t>> m_items;
    std::vector<Failure> m_failures;
};

} // namespace quillmark
