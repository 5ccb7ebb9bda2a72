#include "platform/Base64.hpp"

#include <algorithm>
#include <climits>
#include <openssl/evp.h>
#include <stdexcept>

namespace quillmark {

namespace {

bool isAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

std::string base64Encoded(std::span<const std::uint8_t> bytes) {
    // EVP_EncodeBlock takes an int length.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX) / 4 * 3) {
        throw std::length_error("too many bytes for Base64");
    }
    std::string result((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(result.data()), bytes.data(),
                                        static_cast<int>(bytes.size()));
    result.resize(static_cast<std::size_t>(written));
    return result;
}

std::optional<std::vector<std::uint8_t>> base64Decoded(std::string_view text) {
    // EVP_DecodeBlock skips surrounding white space and ignores where padding stands, so the form
    // is checked here first.
    if (text.size() % 4 != 0 || text.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    }
    if (!std::all_of(text.begin(), text.end() - static_cast<std::ptrdiff_t>(padding), isAlphabet)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> result(text.size() / 4 * 3);
    const int decoded = EVP_DecodeBlock(result.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0) {
        return std::nullopt;
    }
    // The padding characters come back as zero bytes.
    result.resize(static_cast<std::size_t>(decoded) - padding);
    return result;
}

} // namespace quillmark
