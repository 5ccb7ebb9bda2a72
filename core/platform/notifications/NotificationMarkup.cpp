#include "platform/notifications/NotificationMarkup.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace quillmark {

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void appendUTF8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// The code point of a numeric reference's digits ("#38", "#x26"), when it names a character that
// XML allows.
std::optional<std::uint32_t> numericReference(std::string_view name) {
    if (name.size() < 2 || name[0] != '#') {
        return std::nullopt;
    }
    const bool hexadecimal = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hexadecimal ? 2 : 1);
    if (digits.empty() || digits.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (hexadecimal && c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (hexadecimal && c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * (hexadecimal ? 16 : 10) + digit;
    }
    const bool allowed = value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value < 0xD800) ||
                         (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
    return allowed ? std::optional<std::uint32_t>(value) : std::nullopt;
}

std::optional<std::string_view> namedReference(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> entities{
        {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}}};
    for (const auto& [entity, text] : entities) {
        if (name == entity) {
            return text;
        }
    }
    return std::nullopt;
}

// The end of a tag starting at `start` ("<b>", "</a>", "<img src='x'/>"): the index after its ">",
// or nothing when the "<" opens no tag. A ">" inside a quoted attribute value does not end it.
std::optional<std::size_t> tagEnd(std::string_view text, std::size_t start) {
    std::size_t index = start + 1;
    if (index < text.size() && text[index] == '/') {
        ++index;
    }
    if (index >= text.size() || !isAsciiLetter(text[index])) {
        return std::nullopt;
    }
    char quote = 0;
    for (; index < text.size(); ++index) {
        const char c = text[index];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return index + 1;
        } else if (c == '<') {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

std::string plainTextFromNotificationMarkup(std::string_view markup) {
    std::string out;
    out.reserve(markup.size());
    std::size_t index = 0;
    while (index < markup.size()) {
        const char c = markup[index];
        if (c == '<') {
            if (const auto end = tagEnd(markup, index)) {
                index = *end;
                continue;
            }
        } else if (c == '&') {
            // The longest reference is "&#x10FFFF;" or "&#1114111;".
            const std::size_t semicolon = markup.substr(index, 12).find(';');
            if (semicolon != std::string_view::npos) {
                const std::string_view name = markup.substr(index + 1, semicolon - 1);
                if (const auto text = namedReference(name)) {
                    out += *text;
                    index += semicolon + 1;
                    continue;
                }
                if (const auto codePoint = numericReference(name)) {
                    appendUTF8(out, *codePoint);
                    index += semicolon + 1;
                    continue;
                }
            }
        }
        out += c;
        ++index;
    }
    return out;
}

} // namespace quillmark
