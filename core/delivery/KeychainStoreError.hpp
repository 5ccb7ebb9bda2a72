#pragma once

#include "delivery/KeychainBackend.hpp"
#include "platform/Error.hpp"

#include <string>

namespace quillmark {

// A failed secret-store operation: the backend's status and the operation ("update", "add",
// "read" or "delete").
class KeychainStoreError : public Error {
public:
    KeychainStoreError(KeychainStatus status, std::string operation);

    KeychainStatus status() const { return m_status; }
    const std::string& operation() const { return m_operation; }

    // The text of the status, or "Keychain error " and the status in decimal when it has none.
    std::string message() const;

    bool operator==(const KeychainStoreError& other) const {
        return m_status == other.m_status && m_operation == other.m_operation;
    }

private:
    KeychainStatus m_status;
    std::string m_operation;
};

} // namespace quillmark
