#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark {

// Standard Base64 (RFC 4648 alphabet with "=" padding), the JSON form of bytes.
std::string base64Encoded(std::span<const std::uint8_t> bytes);

// Nothing unless the text is padded Base64 without white space or other characters.
std::optional<std::vector<std::uint8_t>> base64Decoded(std::string_view text);

} // namespace quillmark
