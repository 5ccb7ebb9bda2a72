#pragma once

#include "platform/Error.hpp"

namespace quillmark {

// A code signature is missing, malformed, does not match what it signs, or its signer is not
// trusted. The description says which, for developers.
class CodeSignatureError : public Error {
public:
    using Error::Error;
};

} // namespace quillmark
