#pragma once

// Conversions between the UTF-8 texts of this library and ICU's UTF-16 strings, for the sources
// that call ICU. Ill-formed sequences become U+FFFD either way.

#include <string>
#include <string_view>
#include <unicode/unistr.h>

namespace quillmark {

inline icu::UnicodeString icuString(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

inline std::string utf8String(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace quillmark
