/*
 * Gives each kind of update check failure its fixed text and passes it to the Error base. Only the
 * HTTP case uses the status code, so the public constructor forwards 0 and httpStatus supplies a
 * real one.
 */
#include "updates/QuillmarkUpdateCheckError.hpp"

#include <string>

namespace quillmark {

namespace {

std::string describe(QuillmarkUpdateCheckError::Kind kind, int statusCode) {
    switch (kind) {
    case QuillmarkUpdateCheckError::Kind::HTTPStatus:
        return "update check answered with HTTP status " + std::to_string(statusCode);
    case QuillmarkUpdateCheckError::Kind::invalidConfiguration:
        return "update check is not configured";
    case QuillmarkUpdateCheckError::Kind::transportFailure:
        return "update check could not reach the product site";
    case QuillmarkUpdateCheckError::Kind::responseTooLarge:
        return "update descriptor is too large";
    case QuillmarkUpdateCheckError::Kind::invalidResponse:
        return "update check received an invalid response";
    case QuillmarkUpdateCheckError::Kind::invalidDescriptor:
        return "update descriptor is invalid";
    }
    // Reached only for a value outside the enumerators. The switch has no default, so compilers
    // can warn about a new kind without a text.
    return "update check failed";
}

} // namespace

QuillmarkUpdateCheckError::QuillmarkUpdateCheckError(Kind kind) : QuillmarkUpdateCheckError(kind, 0) {}

// The base is initialized before the members, so the text is built from the parameters.
QuillmarkUpdateCheckError::QuillmarkUpdateCheckError(Kind kind, int statusCode)
    : Error(describe(kind, statusCode)), m_kind(kind), m_statusCode(statusCode) {}

QuillmarkUpdateCheckError QuillmarkUpdateCheckError::httpStatus(int statusCode) {
    return QuillmarkUpdateCheckError(Kind::HTTPStatus, statusCode);
}

} // namespace quillmark
