#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

// Standard Base64 (RFC 4648, with padding, no line breaks).
std::string base64Encoded(std::span<const std::uint8_t> bytes);

// Nothing for any text that is not exactly that form: a wrong length, a character outside the
// alphabet, misplaced padding or white space.
std::optional<std::vector<std::uint8_t>> base64Decoded(std::string_view text);

} // namespace quillmark
