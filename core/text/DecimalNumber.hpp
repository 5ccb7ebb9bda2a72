#pragma once

#include <optional>
#include <string_view>

namespace quillmark {

// The whole text as a decimal floating-point number: an optional sign, digits with an optional
// point, an optional exponent, or "nan" and "inf"; no hexadecimal, no surrounding spaces. A
// well-formed number beyond a double's range reads as infinite or zero, as its magnitude says.
std::optional<double> decimalNumber(std::string_view text);

} // namespace quillmark
