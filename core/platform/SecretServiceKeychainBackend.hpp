#pragma once

#include "delivery/KeychainBackend.hpp"

namespace quillmark {

// Keychain items in the desktop's secret service (GNOME Keyring, KWallet) through libsecret. An
// item carries the attributes "service" and "account" (and "access-group" when the query has
// one) of a schema of ours, holds the secret's bytes, and is created in the default collection,
// the login keyring that the session unlocks. libsecret's failures become fixed statuses:
// no service on the session bus (or no session bus) notAvailable, a collection that stays
// locked locked, a dismissed prompt userCanceled, other D-Bus failures communicationFailed and
// anything else serviceFailed. Nothing connects before the first operation.
class SecretServiceKeychainBackend final : public KeychainBackend {
public:
    KeychainStatus update(const KeychainItemQuery& query, std::span<const std::uint8_t> data) override;
    KeychainStatus add(const KeychainItemQuery& query, std::span<const std::uint8_t> data) override;
    KeychainReadResult copyData(const KeychainItemQuery& query) override;
    KeychainStatus remove(const KeychainItemQuery& query) override;

    // The libsecret schema name of the items.
    static constexpr const char* schemaName = "app.quillmark.GenericPassword";
};

} // namespace quillmark
