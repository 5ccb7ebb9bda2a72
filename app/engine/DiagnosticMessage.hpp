#pragma once

#include <exception>
#include <string>

namespace quillmark {

// The sentence, in the user's language, that the engine's status carries for an error of its loop
// or cycle. Pure; any thread.
std::string diagnosticMessage(const std::exception_ptr& error);

} // namespace quillmark
