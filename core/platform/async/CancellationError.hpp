#pragma once

#include "platform/Error.hpp"

namespace quillmark {

// The task was cancelled: a cancellable wait (a sleep, an HTTP request, a cancellation check) ended
// early. Every cancellation is the same error.
class CancellationError : public Error {
public:
    CancellationError() : Error("The task was cancelled.") {}

    bool operator==(const CancellationError&) const { return true; }
};

} // namespace quillmark
