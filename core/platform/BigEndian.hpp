#pragma once

// Unsigned integers stored most significant byte first, as file and record formats write them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillmark {

// The value of up to eight bytes, the first the most significant.
inline std::uint64_t readBigEndian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (const std::uint8_t byte : bytes) {
        value = (value << 8) | byte;
    }
    return value;
}

// Appends the low `width` bytes of the value (at most eight), the most significant first.
inline void appendBigEndian(std::vector<std::uint8_t>& bytes, std::uint64_t value, std::size_t width) {
    for (std::size_t i = width; i > 0; --i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * (i - 1))));
    }
}

} // namespace quillmark
