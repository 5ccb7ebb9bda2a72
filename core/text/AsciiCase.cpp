/*
 * Folds only the bytes 'A' to 'Z', by arithmetic, for copying and comparing alike, so the bytes of
 * multibyte UTF-8 characters pass through unchanged.
 */
#include "text/AsciiCase.hpp"

#include <algorithm>

namespace quillmark {

namespace {

char asciiLowercase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), asciiLowercase);
    return result;
}

bool equalsIgnoringAsciiCase(std::string_view first, std::string_view second) {
    // The four-iterator form also compares lengths, so "abc" does not equal "ab".
    return std::equal(first.begin(), first.end(), second.begin(), second.end(),
                      [](char a, char b) { return asciiLowercase(a) == asciiLowercase(b); });
}

} // namespace quillmark
