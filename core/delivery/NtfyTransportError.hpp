#pragma once

#include "platform/Dates.hpp"
#include "platform/Error.hpp"

#include <optional>

namespace quillmark {

// A publish the ntfy server refused, or one that could not be made.
class NtfyTransportError : public Error {
public:
    enum class Kind { httpStatus, invalidServerURL, invalidTopic, invalidResponse };

    // Any status outside 200…299, a refused redirect included, with the date before which the
    // server asked not to retry and the error code of ntfy's JSON answer, when it gave one.
    static NtfyTransportError httpStatus(int code, std::optional<Date> retryAfter,
                                         std::optional<int> serverErrorCode = std::nullopt);
    static NtfyTransportError invalidServerURL();
    static NtfyTransportError invalidTopic();
    // The answer was not an HTTP response.
    static NtfyTransportError invalidResponse();

    Kind kind() const { return m_kind; }
    // The status code of httpStatus, 0 for the other kinds.
    int code() const { return m_code; }
    // The retry-after date of httpStatus, absent for the other kinds.
    std::optional<Date> retryAfter() const { return m_retryAfter; }
    // The "code" of ntfy's JSON error answer (40014, …) of httpStatus, when it gave one.
    std::optional<int> serverErrorCode() const { return m_serverErrorCode; }
    // Trying again cannot succeed: an invalid address or topic, a body the server refuses as too
    // large (413), or a 400 whose ntfy error code names the message itself: 40011 (not UTF-8),
    // 40014 (attachments not allowed, what a message above the server's limit gets where
    // attachments are off) or 40017 (invalid message JSON). Any other refusal concerns every
    // message alike.
    bool isPermanent() const;

    bool operator==(const NtfyTransportError& other) const {
        return m_kind == other.m_kind && m_code == other.m_code && m_retryAfter == other.m_retryAfter &&
               m_serverErrorCode == other.m_serverErrorCode;
    }

private:
    NtfyTransportError(Kind kind, int code, std::optional<Date> retryAfter,
                       std::optional<int> serverErrorCode, std::string description);

    Kind m_kind;
    int m_code;
    std::optional<Date> m_retryAfter;
    std::optional<int> m_serverErrorCode;
};

} // namespace quillmark
