#include "delivery/NtfyTransportError.hpp"

#include <string>

namespace quillmark {

NtfyTransportError::NtfyTransportError(Kind kind, int code, std::optional<Date> retryAfter,
                                       std::optional<int> serverErrorCode, std::string description)
    : Error(std::move(description)), m_kind(kind), m_code(code), m_retryAfter(retryAfter),
      m_serverErrorCode(serverErrorCode) {}

NtfyTransportError NtfyTransportError::httpStatus(int code, std::optional<Date> retryAfter,
                                                  std::optional<int> serverErrorCode) {
    std::string description = "The ntfy server answered with HTTP " + std::to_string(code);
    if (serverErrorCode) {
        description += " (error " + std::to_string(*serverErrorCode) + ")";
    }
    return {Kind::httpStatus, code, retryAfter, serverErrorCode, description + "."};
}

NtfyTransportError NtfyTransportError::invalidServerURL() {
    return {Kind::invalidServerURL, 0, std::nullopt, std::nullopt,
            "The ntfy server address is not a plain HTTPS address."};
}

NtfyTransportError NtfyTransportError::invalidTopic() {
    return {Kind::invalidTopic, 0, std::nullopt, std::nullopt,
            "The ntfy topic is empty, too long or holds other characters."};
}

NtfyTransportError NtfyTransportError::invalidResponse() {
    return {Kind::invalidResponse, 0, std::nullopt, std::nullopt,
            "The ntfy server's answer was not an HTTP response."};
}

namespace {

bool refusesTheMessage(int statusCode, std::optional<int> serverErrorCode) {
    constexpr int badRequest = 400;
    constexpr int notUTF8 = 40011;
    constexpr int attachmentsNotAllowed = 40014;
    constexpr int invalidMessageJSON = 40017;
    return statusCode == badRequest && serverErrorCode &&
           (*serverErrorCode == notUTF8 || *serverErrorCode == attachmentsNotAllowed ||
            *serverErrorCode == invalidMessageJSON);
}

} // namespace

bool NtfyTransportError::isPermanent() const {
    constexpr int payloadTooLarge = 413;
    switch (m_kind) {
    case Kind::invalidServerURL:
    case Kind::invalidTopic:
        return true;
    case Kind::httpStatus:
        return m_code == payloadTooLarge || refusesTheMessage(m_code, m_serverErrorCode);
    case Kind::invalidResponse:
        return false;
    }
    return false;
}

} // namespace quillmark
