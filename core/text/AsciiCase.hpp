#pragma once

#include <string>
#include <string_view>

namespace quillmark {

// Case of ASCII letters only, whatever the locale: for what protocols define case-insensitively
// (URL schemes and host names, HTTP field names). Other bytes are left as they are.
std::string asciiLowercased(std::string_view text);

// Whether the texts are equal when ASCII letters are compared ignoring their case.
bool equalsIgnoringAsciiCase(std::string_view first, std::string_view second);

} // namespace quillmark
