#pragma once

#include "platform/Error.hpp"

namespace quillmark {

// Why an update download failed. No case carries a message; HTTPStatus carries the status code.
class QuillmarkUpdateDownloadError : public Error {
public:
    enum class Kind {
        HTTPStatus,
        invalidRelease,
        transportFailure,
        redirectedResponse,
        responseTooLarge,
        sizeMismatch,
        hashMismatch,
        localFileFailure,
        quarantineFailure,
        runningSignatureUnavailable,
        signatureValidationFailed,
    };

    explicit QuillmarkUpdateDownloadError(Kind kind);
    static QuillmarkUpdateDownloadError httpStatus(int statusCode);

    Kind kind() const { return m_kind; }
    // The answer's status code for HTTPStatus; 0 otherwise.
    int statusCode() const { return m_statusCode; }

    bool operator==(const QuillmarkUpdateDownloadError& other) const {
        return m_kind == other.m_kind && m_statusCode == other.m_statusCode;
    }

private:
    QuillmarkUpdateDownloadError(Kind kind, int statusCode);

    Kind m_kind;
    int m_statusCode = 0;
};

} // namespace quillmark
