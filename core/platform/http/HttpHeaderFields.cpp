#include "platform/http/HttpHeaderFields.hpp"

#include <algorithm>

namespace quillmark {

bool headerNamesMatch(std::string_view first, std::string_view second) {
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return std::equal(first.begin(), first.end(), second.begin(), second.end(),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

std::optional<std::string> headerValue(const HttpHeaderFields& fields, std::string_view name) {
    for (const auto& [field, value] : fields) {
        if (headerNamesMatch(field, name)) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace quillmark
