#pragma once

#include <exception>
#include <string>

namespace quillmark {

// The user's words for a failure to configure or reach the ntfy server (the phone test and the
// engine refresh), in the user's language.
std::string connectionErrorMessage(const std::exception_ptr& error);

} // namespace quillmark
