#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quillmark {

// A dotted build number: one to three unsigned 64-bit components.
using BuildNumber = std::vector<std::uint64_t>;

// "12", "1.10" or "2.0.7": one to three parts of ASCII digits (leading zeros allowed: "007" is 7).
std::optional<BuildNumber> parseBuildNumber(std::string_view text);

// True when `first` is lower than `precedes`; a missing component counts as 0, so 12, 12.0 and
// 12.0.0 are equal.
bool isBuildNumber(const BuildNumber& first, const BuildNumber& precedes);

} // namespace quillmark
