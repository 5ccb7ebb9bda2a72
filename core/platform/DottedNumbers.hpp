#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmark {

// "1", "1.2", "1.2.3": one to `maximumParts` dot-separated runs of ASCII digits, each fitting in
// `Number` (leading zeros allowed). An empty run, any other character or an overflow is nothing.
template <class Number>
std::optional<std::vector<Number>> parseDottedNumbers(std::string_view text, std::size_t maximumParts) {
    std::vector<Number> numbers;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? text.size() : dot;
        if (end == start || numbers.size() == maximumParts) {
            return std::nullopt;
        }
        for (std::size_t i = start; i < end; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return std::nullopt;
            }
        }
        Number value{};
        const auto [stop, error] = std::from_chars(text.data() + start, text.data() + end, value);
        if (error != std::errc() || stop != text.data() + end) {
            return std::nullopt;
        }
        numbers.push_back(value);
        if (dot == std::string_view::npos) {
            return numbers;
        }
        start = dot + 1;
    }
}

} // namespace quillmark
