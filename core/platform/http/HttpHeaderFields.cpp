/*
 * Finds header fields by a linear scan that ignores ASCII case.
 */
#include "platform/http/HttpHeaderFields.hpp"

#include "text/AsciiCase.hpp"

namespace quillmark {

bool headerNamesMatch(std::string_view first, std::string_view second) {
    return equalsIgnoringAsciiCase(first, second);
}

std::optional<std::string> headerValue(const HttpHeaderFields& fields, std::string_view name) {
    for (const auto& [field, value] : fields) {
        if (headerNamesMatch(field, name)) {
            // With "a: 1" followed by "A: 2", looking up either name gives "1".
            return value;
        }
    }
    return std::nullopt;
}

} // namespace quillmark
