#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmark {

// Header fields in the order they were given or received, names as written.
using HttpHeaderFields = std::vector<std::pair<std::string, std::string>>;

// Field names compare ignoring ASCII case.
bool headerNamesMatch(std::string_view first, std::string_view second);

// The value of the first field of that name (names compare ignoring ASCII case).
std::optional<std::string> headerValue(const HttpHeaderFields& fields, std::string_view name);

} // namespace quillmark
