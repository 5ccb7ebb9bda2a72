/*
 * Keeps keychain items in a map in memory and answers with keychain status codes. Each operation
 * takes the mutex, then looks for a failure set for it, and only then touches the items, so a set
 * failure leaves them unchanged. Which items a query means is decided in one place, shared by all
 * four operations.
 */
#include "delivery/InMemoryKeychainBackend.hpp"

#include <algorithm>

namespace quillmark {

KeychainStatus InMemoryKeychainBackend::update(const KeychainItemQuery& query,
                                               std::span<const std::uint8_t> data) {
    std::lock_guard lock(m_mutex);
    if (const auto status = failure(Operation::update, query)) {
        return *status;
    }
    // Stands unless an item matches. The loop does not stop at the first match: a query without an
    // access group overwrites the item in every group that has this service and account.
    KeychainStatus result = keychainStatus::itemNotFound;
    for (auto& [key, value] : m_items) {
        if (matches(key, query)) {
            value.assign(data.begin(), data.end());
            result = keychainStatus::success;
        }
    }
    return result;
}

KeychainStatus InMemoryKeychainBackend::add(const KeychainItemQuery& query,
                                            std::span<const std::uint8_t> data) {
    std::lock_guard lock(m_mutex);
    if (const auto status = failure(Operation::add, query)) {
        return *status;
    }
    // Uses the query's matching, not key equality. Adding without a group is therefore a duplicate
    // if any group already holds the service and account, while adding to group A succeeds beside
    // an item stored without one.
    const bool exists = std::any_of(m_items.begin(), m_items.end(),
                                    [&query](const auto& item) { return matches(item.first, query); });
    if (exists) {
        return keychainStatus::duplicateItem;
    }
    m_items.emplace(Key{query.service, query.account, query.accessGroup},
                    std::vector<std::uint8_t>(data.begin(), data.end()));
    return keychainStatus::success;
}

KeychainReadResult InMemoryKeychainBackend::copyData(const KeychainItemQuery& query) {
    std::lock_guard lock(m_mutex);
    if (const auto status = failure(Operation::copyData, query)) {
        return KeychainReadResult{*status, {}};
    }
    // The first match in the map's order wins when a query without a group fits several items.
    for (const auto& [key, value] : m_items) {
        if (matches(key, query)) {
            return KeychainReadResult{keychainStatus::success, value};
        }
    }
    return KeychainReadResult{keychainStatus::itemNotFound, {}};
}

KeychainStatus InMemoryKeychainBackend::remove(const KeychainItemQuery& query) {
    std::lock_guard lock(m_mutex);
    if (const auto status = failure(Operation::remove, query)) {
        return *status;
    }
    // Removes every match, so one call without a group can delete several items.
    const auto removed =
        std::erase_if(m_items, [&query](const auto& item) { return matches(item.first, query); });
    return removed > 0 ? keychainStatus::success : keychainStatus::itemNotFound;
}

void InMemoryKeychainBackend::setFailure(Operation operation, KeychainStatus status,
                                         std::optional<std::string> account) {
    std::lock_guard lock(m_mutex);
    // Appended after earlier failures, which take precedence. To replace a status for the same
    // operation and account, clear the failures first.
    m_failures.push_back(Failure{operation, status, std::move(account)});
}

void InMemoryKeychainBackend::clearFailures() {
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

std::size_t InMemoryKeychainBackend::itemCount() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

// Returns the first entry for the operation whose account is unset or equal to the query's; an
// unset account hits every query. Takes no lock itself, so the caller must hold the mutex.
std::optional<KeychainStatus> InMemoryKeychainBackend::failure(Operation operation,
                                                               const KeychainItemQuery& query) const {
    for (const Failure& candidate : m_failures) {
        if (candidate.operation == operation && (!candidate.account || *candidate.account == query.account)) {
            return candidate.status;
        }
    }
    return std::nullopt;
}

// A query without a group ignores the item's group. An item in group A is found by a query for A
// or for no group, but not by one for B.
bool InMemoryKeychainBackend::matches(const Key& key, const KeychainItemQuery& query) {
    const auto& [service, account, accessGroup] = key;
    return service == query.service && account == query.account &&
           (!query.accessGroup || accessGroup == query.accessGroup);
}

} // namespace quillmark
