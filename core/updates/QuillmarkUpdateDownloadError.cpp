/*
 * Builds the error a failed update download throws: a kind to branch on, a status code, and a
 * fixed message handed to the base class. Every constructor and the factory end in the
 * two-argument constructor, so the message and the stored kind come from the same value and cannot
 * disagree.
 */
#include "updates/QuillmarkUpdateDownloadError.hpp"

#include <string>

namespace quillmark {

namespace {

// The status code enters the text only for HTTPStatus. The return after the switch answers a value
// outside the enumerators, so a string comes back for every input.
std::string describe(QuillmarkUpdateDownloadError::Kind kind, int statusCode) {
    using Kind = QuillmarkUpdateDownloadError::Kind;
    switch (kind) {
    case Kind::HTTPStatus:
        return "update download answered with HTTP status " + std::to_string(statusCode);
    case Kind::invalidRelease:
        return "the offered release cannot be downloaded";
    case Kind::transportFailure:
        return "update download could not reach the product site";
    case Kind::redirectedResponse:
        return "update download was answered from another address";
    case Kind::responseTooLarge:
        return "update download is larger than announced";
    case Kind::sizeMismatch:
        return "update download is shorter than announced";
    case Kind::hashMismatch:
        return "update download does not match its digest";
    case Kind::localFileFailure:
        return "update download could not be kept in its private folder";
    case Kind::quarantineFailure:
        return "update download could not be marked with its origin";
    case Kind::runningSignatureUnavailable:
        return "the running application's signer is unknown";
    case Kind::signatureValidationFailed:
        return "update download is not signed by this application's publisher";
    }
    return "update download failed";
}

} // namespace

// The code is 0 here, so an HTTPStatus error should come from httpStatus, whose message names the
// real code.
QuillmarkUpdateDownloadError::QuillmarkUpdateDownloadError(Kind kind)
    : QuillmarkUpdateDownloadError(kind, 0) {}

QuillmarkUpdateDownloadError::QuillmarkUpdateDownloadError(Kind kind, int statusCode)
    : Error(describe(kind, statusCode)), m_kind(kind), m_statusCode(statusCode) {}

QuillmarkUpdateDownloadError QuillmarkUpdateDownloadError::httpStatus(int statusCode) {
    return QuillmarkUpdateDownloadError(Kind::HTTPStatus, statusCode);
}

} // namespace quillmark
