/*
 * Builds each kind of publish failure through a named factory and decides which are worth
 * retrying. The factories keep the fields consistent: only httpStatus carries a code and a retry
 * date.
 */
#include "delivery/NtfyTransportError.hpp"

#include <string>

namespace quillmark {

// Not explicit, because the factories return braced lists that convert through it.
NtfyTransportError::NtfyTransportError(Kind kind, int code, std::optional<Date> retryAfter,
                                       std::string description)
    : Error(std::move(description)), m_kind(kind), m_code(code), m_retryAfter(retryAfter) {}

NtfyTransportError NtfyTransportError::httpStatus(int code, std::optional<Date> retryAfter) {
    return {Kind::httpStatus, code, retryAfter,
            "The ntfy server answered with HTTP " + std::to_string(code) + "."};
}

NtfyTransportError NtfyTransportError::invalidServerURL() {
    return {Kind::invalidServerURL, 0, std::nullopt, "The ntfy server address is not a plain HTTPS address."};
}

NtfyTransportError NtfyTransportError::invalidTopic() {
    return {Kind::invalidTopic, 0, std::nullopt,
            "The ntfy topic is empty, too long or holds other characters."};
}

NtfyTransportError NtfyTransportError::invalidResponse() {
    return {Kind::invalidResponse, 0, std::nullopt, "The ntfy server's answer was not an HTTP response."};
}

bool NtfyTransportError::isPermanent() const {
    constexpr int payloadTooLarge = 413;
    switch (m_kind) {
    case Kind::invalidServerURL:
    case Kind::invalidTopic:
        return true;
    case Kind::httpStatus:
        // The same body would be refused again after a 413. Other codes, such as 401 or 503, count
        // as retryable, since settings or server state may change.
        return m_code == payloadTooLarge;
    case Kind::invalidResponse:
        return false;
    }
    return false;
}

} // namespace quillmark
