#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark {

// A compiled ICU regular expression over UTF-8 text.
class RegularExpression {
public:
    // Nothing when the pattern does not compile.
    static std::optional<RegularExpression> compile(std::string_view pattern, bool caseSensitive);

    RegularExpression(RegularExpression&&) noexcept;
    RegularExpression& operator=(RegularExpression&&) noexcept;
    ~RegularExpression();

    // ICU's limits on the matching of one text: time in steps of its match engine (a unit is
    // typically well under a millisecond) and the bytes of its backtracking stack. A pattern that
    // backtracks without end, such as (a+)+$, fails at the limit instead of stalling the caller.
    static constexpr int32_t matchTimeLimit = 250;
    static constexpr int32_t matchStackLimit = 1024 * 1024;

    // Whether the pattern matches anywhere in the text; nothing when matching fails (a limit
    // reached), so the caller decides which way to fail.
    std::optional<bool> hasMatch(std::string_view text) const;

    // The text with every match replaced by the template, in which "$n" stands for capture group n
    // (0 for the whole match), "${name}" for a named group, and a backslash takes the next character
    // literally. A "$" that names no group of the pattern stands for itself. The text comes back
    // unchanged when nothing matches; nothing comes back when matching fails anywhere in the text
    // (a limit reached), never a text with only some of its matches replaced.
    std::optional<std::string> replacingMatches(std::string_view text, std::string_view replacementTemplate) const;

private:
    struct Pattern;
    explicit RegularExpression(std::unique_ptr<Pattern> pattern);

    std::unique_ptr<Pattern> m_pattern;
};

} // namespace quillmark
