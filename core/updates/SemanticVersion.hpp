#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmark {

// A strict Semantic Versioning 2.0.0 version. Build metadata is checked while parsing and then
// dropped, so versions that differ only in it are equal.
struct SemanticVersion {
    // A pre-release identifier: numeric (all digits) or text. A numeric and a text identifier are
    // never equal.
    using Identifier = std::variant<std::uint64_t, std::string>;

    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<Identifier> prerelease;

    // Nothing unless the text is a version of at most 128 UTF-8 bytes with no surrounding blanks.
    static std::optional<SemanticVersion> parse(std::string_view text);

    friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
    // Precedence: a release is higher than its pre-releases; identifiers compare numerically or in
    // ASCII order, numeric below text; a shorter list of otherwise equal identifiers is lower.
    friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
};

} // namespace quillmark
