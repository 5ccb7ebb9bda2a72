#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillmark {

// Reads unsigned big-endian numbers from bytes whose length the caller has checked.
inline std::uint32_t bigEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) << 24 |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 8 | static_cast<std::uint32_t>(bytes[offset + 3]);
}

inline std::uint64_t bigEndian64(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint64_t>(bigEndian32(bytes, offset)) << 32 | bigEndian32(bytes, offset + 4);
}

} // namespace quillmark
