#pragma once

#include "platform/Error.hpp"

namespace quillmark {

// Why an update check failed. No case carries a message; HTTPStatus carries the status code.
class QuillmarkUpdateCheckError : public Error {
public:
    enum class Kind {
        HTTPStatus,
        invalidConfiguration,
        transportFailure,
        responseTooLarge,
        invalidResponse,
        invalidDescriptor,
    };

    explicit QuillmarkUpdateCheckError(Kind kind);
    static QuillmarkUpdateCheckError httpStatus(int statusCode);

    Kind kind() const { return m_kind; }
    // The answer's status code for HTTPStatus; 0 otherwise.
    int statusCode() const { return m_statusCode; }

    bool operator==(const QuillmarkUpdateCheckError& other) const {
        return m_kind == other.m_kind && m_statusCode == other.m_statusCode;
    }

private:
    QuillmarkUpdateCheckError(Kind kind, int statusCode);

    Kind m_kind;
    int m_statusCode = 0;
};

} // namespace quillmark
