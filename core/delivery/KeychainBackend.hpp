#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmark {

// The result code of a secret-store operation: 0 for success, a negative code otherwise. The
// codes and their meanings are those of the Keychain's generic-password items, which the
// stores below stand in for.
using KeychainStatus = std::int32_t;

namespace keychainStatus {
inline constexpr KeychainStatus success = 0;
inline constexpr KeychainStatus itemNotFound = -25300;
inline constexpr KeychainStatus duplicateItem = -25299;
// No secret service answers on the session bus, or there is no session bus at all.
inline constexpr KeychainStatus notAvailable = -25291;
// The collection holding the item is locked and was not unlocked.
inline constexpr KeychainStatus locked = -25308;
// The user dismissed the secret service's prompt.
inline constexpr KeychainStatus userCanceled = -128;
// The secret service could not be talked to over D-Bus.
inline constexpr KeychainStatus communicationFailed = -36;
// The secret service reported a failure of its own.
inline constexpr KeychainStatus serviceFailed = -2070;
// The secret service's prompt got no answer within the time allowed.
inline constexpr KeychainStatus interactionTimedOut = -25315;
} // namespace keychainStatus

// Which items an operation applies to. Without an access group, items of any group match.
struct KeychainItemQuery {
    std::string service;
    std::string account;
    std::optional<std::string> accessGroup;

    friend bool operator==(const KeychainItemQuery&, const KeychainItemQuery&) = default;
};

struct KeychainReadResult {
    KeychainStatus status = keychainStatus::success;
    std::vector<std::uint8_t> data;
};

// The secret store under KeychainStore: one item per query, holding bytes. Each operation
// reports its outcome as a status; KeychainStore decides what is an error.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;

    // Replaces the data of every matching item; itemNotFound when none matches.
    virtual KeychainStatus update(const KeychainItemQuery& query, std::span<const std::uint8_t> data) = 0;
    // Adds one item; duplicateItem when one matches already.
    virtual KeychainStatus add(const KeychainItemQuery& query, std::span<const std::uint8_t> data) = 0;
    // The data of the first matching item; itemNotFound when none matches.
    virtual KeychainReadResult copyData(const KeychainItemQuery& query) = 0;
    // Deletes every matching item; itemNotFound when none matches.
    virtual KeychainStatus remove(const KeychainItemQuery& query) = 0;

    // The application is quitting: every call under way ends at once (as dismissed, userCanceled)
    // and every later call fails the same way without waiting. Any thread. A backend whose calls
    // never wait has nothing to end.
    virtual void cancelAllCalls() {}
};

} // namespace quillmark
