#include "delivery/KeychainStoreError.hpp"
#include "delivery/NtfyTransportError.hpp"
#include "model/ConnectionErrorMessage.hpp"
#include "model/NtfyServerAddress.hpp"
#include "platform/http/NetworkError.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace quillmark {
namespace {

TEST(ConnectionErrorMessage, eachErrorGetsTheTextOfItsRow) {
    const std::string undelivered = "The test could not be delivered. Check the connection settings and try again.";
    const std::pair<std::exception_ptr, std::string> cases[] = {
        {std::make_exception_ptr(NtfyTransportError::httpStatus(401, std::chrono::system_clock::now())),
         "The ntfy server rejected the test (HTTP 401). Check authentication and try again."},
        {std::make_exception_ptr(NtfyTransportError::httpStatus(503, std::nullopt)),
         "The ntfy server rejected the test (HTTP 503). Check authentication and try again."},
        {std::make_exception_ptr(NtfyTransportError::invalidServerURL()), "The ntfy server address is invalid."},
        {std::make_exception_ptr(NtfyTransportError::invalidTopic()), "The ntfy topic is invalid."},
        {std::make_exception_ptr(NetworkError(7, "connect")),
         "The ntfy server could not be reached. Check your internet connection and server address."},
        {std::make_exception_ptr(NetworkError(28, "timeout")),
         "The ntfy server could not be reached. Check your internet connection and server address."},
        {std::make_exception_ptr(KeychainStoreError(keychainStatus::locked, "read")),
         "The ntfy credential could not be read from Keychain."},
        {std::make_exception_ptr(NtfyTransportError::invalidResponse()), undelivered},
        {std::make_exception_ptr(std::runtime_error("other")), undelivered},
        {std::make_exception_ptr(42), undelivered},
        {nullptr, undelivered},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(connectionErrorMessage(error), text);
    }
}

TEST(NtfyServerAddress, acceptsHttpsAddressesWithAHostAndNothingSecretOrExtra) {
    const std::pair<const char*, bool> cases[] = {
        {"https://ntfy.sh", true},
        {"https://ntfy.example.com:8443/base/", true},
        {"HTTPS://ntfy.sh", true},
        {"https://127.0.0.1:4443", true},
        {"http://ntfy.sh", false},
        {"ntfy.sh", false},
        {"https://", false},
        {"https:///path", false},
        {"https://user@ntfy.sh", false},
        {"https://user:secret@ntfy.sh", false},
        {"https://ntfy.sh/?x=1", false},
        {"https://ntfy.sh/?", false},
        {"https://ntfy.sh/#top", false},
        {"https://ntfy .sh", false},
        {"", false},
    };
    for (const auto& [text, accepted] : cases) {
        EXPECT_EQ(acceptedNtfyServerAddress(text).has_value(), accepted) << text;
    }
}

} // namespace
} // namespace quillmark
