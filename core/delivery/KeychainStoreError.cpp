#include "delivery/KeychainStoreError.hpp"

namespace quillmark {

namespace {

const char* statusText(KeychainStatus status) {
    switch (status) {
    case keychainStatus::itemNotFound:
        return "The specified item could not be found in the keyring.";
    case keychainStatus::duplicateItem:
        return "The specified item already exists in the keyring.";
    case keychainStatus::notAvailable:
        return "No secret service is available. Make sure a keyring such as GNOME Keyring or KWallet is "
               "running.";
    case keychainStatus::locked:
        return "The keyring is locked.";
    case keychainStatus::userCanceled:
        return "The keyring prompt was dismissed.";
    case keychainStatus::communicationFailed:
        return "The secret service could not be reached over D-Bus.";
    case keychainStatus::serviceFailed:
        return "The secret service reported an error.";
    case keychainStatus::interactionTimedOut:
        return "The keyring prompt was not answered in time.";
    default:
        return nullptr;
    }
}

} // namespace

// The base is initialised before the members, so operation is read for the text before it is moved
// from.
KeychainStoreError::KeychainStoreError(KeychainStatus status, std::string operation)
    : Error("Keychain " + operation + " failed with status " + std::to_string(status)), m_status(status),
      m_operation(std::move(operation)) {}

std::string KeychainStoreError::message() const {
    if (const char* text = statusText(m_status)) {
        return text;
    }
    return "Keychain error " + std::to_string(m_status);
}

} // namespace quillmark
