/*
 * Turns bytes into text by table lookup, high half first and in input order: the byte 0x3f gives
 * "3f", and an empty span gives an empty string.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quillmark {

// Two lower-case hexadecimal digits per byte ("%02x").
inline std::string lowercaseHexadecimal(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

} // namespace quillmark
