/*
 * Converts bytes to padded Base64 and back with OpenSSL's block functions. Encoding splits long
 * input into chunks, while decoding checks the text first and afterwards trims the bytes that
 * stand for padding.
 */
#include "platform/Base64.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <limits>

namespace quillmark {

namespace {

bool isAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

std::string base64Encoded(std::span<const std::uint8_t> bytes) {
    // Whole groups of three bytes per call keep each call's length within an int.
    constexpr std::size_t chunk = 3 * 1024 * 1024;
    // Four characters per started group of three: 4 bytes give 4 * ((4 + 2) / 3) = 8. The NUL that
    // EVP_EncodeBlock adds after the last group falls on the string's own terminator.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
        const std::size_t length = std::min(chunk, bytes.size() - offset);
        written += static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data() + written),
                                                            bytes.data() + offset, static_cast<int>(length)));
    }
    text.resize(written);
    return text;
}

std::optional<std::vector<std::uint8_t>> base64Decoded(std::string_view text) {
    if (text.size() % 4 != 0 || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    // OpenSSL skips white space and reads padding loosely, so the text is checked here first.
    std::size_t padding = 0;
    // Counts at most two signs; a third stays in the text and fails the alphabet check below.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        if (!isAlphabet(text[i])) {
            return std::nullopt;
        }
    }
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
    if (text.empty()) {
        return bytes;
    }
    const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0 || static_cast<std::size_t>(decoded) != bytes.size()) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts padding as zero bytes: "TQ==" decodes to three bytes, and dropping
    // two leaves one.
    bytes.resize(bytes.size() - padding);
    return bytes;
}

} // namespace quillmark
