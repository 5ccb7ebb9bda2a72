#pragma once

#include "delivery/KeychainBackend.hpp"

#include <chrono>
#include <memory>

namespace quillmark {

// Keychain items in the desktop's secret service (GNOME Keyring, KWallet) through libsecret. An
// item carries the attributes "service" and "account" (and "access-group" when the query has
// one) of a schema of ours, holds the secret's bytes, and is created in the default collection,
// the login keyring that the session unlocks. libsecret's failures become fixed statuses:
// no service on the session bus (or no session bus) notAvailable, a collection that stays
// locked locked, a dismissed prompt userCanceled, other D-Bus failures communicationFailed and
// anything else serviceFailed. Nothing connects before the first operation.
//
// libsecret's calls block their thread, a prompt for as long as nobody answers it: call the
// backend off the user interface's thread. Each operation carries a cancellable that ends it when
// it runs past its time limit (interactionTimedOut; only a prompt waits that long, every D-Bus
// call on its own gives up after D-Bus's usual time-out) or when cancelAllCalls() is called.
class SecretServiceKeychainBackend final : public KeychainBackend {
public:
    static constexpr std::chrono::minutes defaultTimeLimit{2};

    explicit SecretServiceKeychainBackend(std::chrono::milliseconds timeLimit = defaultTimeLimit);
    ~SecretServiceKeychainBackend() override;
    SecretServiceKeychainBackend(const SecretServiceKeychainBackend&) = delete;
    SecretServiceKeychainBackend& operator=(const SecretServiceKeychainBackend&) = delete;

    KeychainStatus update(const KeychainItemQuery& query, std::span<const std::uint8_t> data) override;
    KeychainStatus add(const KeychainItemQuery& query, std::span<const std::uint8_t> data) override;
    KeychainReadResult copyData(const KeychainItemQuery& query) override;
    KeychainStatus remove(const KeychainItemQuery& query) override;
    void cancelAllCalls() override;

    // The libsecret schema name of the items.
    static constexpr const char* schemaName = "app.quillmark.GenericPassword";

    // The cancellables of the calls under way.
    struct Calls;

private:
    std::chrono::milliseconds m_timeLimit;
    std::unique_ptr<Calls> m_calls;
};

} // namespace quillmark
