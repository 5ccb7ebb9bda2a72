#include "text/DecimalNumber.hpp"

#include <charconv>
#include <cmath>

namespace quillmark {

namespace {

// Whether a decimal number (optional sign, digits with an optional point, optional exponent) is at
// least 1 in magnitude: the power of ten of its first significant digit is not negative.
bool overflowsToInfinity(std::string_view number) {
    std::size_t i = number.starts_with('-') ? 1 : 0;
    long long power = -1;
    bool significant = false;
    bool afterPoint = false;
    long long zerosAfterPoint = 0;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        if (number[i] == '.') {
            afterPoint = true;
        } else if (!significant && number[i] == '0') {
            zerosAfterPoint += afterPoint ? 1 : 0;
        } else if (!significant) {
            significant = true;
            power = afterPoint ? -(zerosAfterPoint + 1) : 0;
        } else if (!afterPoint) {
            ++power;
        }
    }
    long long exponent = 0;
    if (i + 1 < number.size()) {
        bool negative = number[i + 1] == '-';
        for (std::size_t j = i + 1 + ((number[i + 1] == '-' || number[i + 1] == '+') ? 1 : 0);
             j < number.size() && exponent < 1'000'000'000; ++j) {
            exponent = exponent * 10 + (number[j] - '0');
        }
        exponent = negative ? -exponent : exponent;
    }
    return power + exponent >= 0;
}

} // namespace

std::optional<double> decimalNumber(std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with('+') && digits.size() > 1 && digits[1] != '-' && digits[1] != '+') {
        digits.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::general);
    if (digits.empty() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    if (error == std::errc::result_out_of_range) {
        // A well-formed number beyond a double's range is infinite or zero, as its magnitude says.
        return overflowsToInfinity(digits) ? (digits.starts_with('-') ? -HUGE_VAL : HUGE_VAL) : 0.0;
    }
    if (error != std::errc()) {
        return std::nullopt;
    }
    return value;
}

} // namespace quillmark
