#include "text/RegularExpression.hpp"

#include "text/ICUStrings.hpp"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quillmark {

struct RegularExpression::Pattern {
    std::unique_ptr<icu::RegexPattern> compiled;
};

namespace {

// Whether the text after a "$" is a number ICU reads as an existing group ("$1"; digits go on as
// long as the group exists) or a well-formed name of an existing group ("${name}").
bool startsGroupReference(const icu::RegexMatcher& matcher, const icu::UnicodeString& replacement, int32_t index) {
    if (index >= replacement.length()) {
        return false;
    }
    const UChar32 first = replacement.char32At(index);
    if (u_isdigit(first)) {
        return u_charDigitValue(first) <= matcher.groupCount();
    }
    if (first != u'{') {
        return false;
    }
    const int32_t close = replacement.indexOf(u'}', index + 1);
    if (close < 0) {
        return false;
    }
    const icu::UnicodeString name(replacement, index + 1, close - index - 1);
    if (name.isEmpty()) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    const int32_t number = matcher.pattern().groupNumberFromName(name, status);
    return U_SUCCESS(status) && number > 0;
}

// The template with every "$" that starts no reference to one of the pattern's groups escaped, so
// that it stands for itself. ICU would refuse the whole template instead, and the matches would stay
// unredacted.
icu::UnicodeString checkedTemplate(const icu::RegexMatcher& matcher, const icu::UnicodeString& replacement) {
    icu::UnicodeString result;
    const int32_t length = replacement.length();
    int32_t i = 0;
    while (i < length) {
        const UChar32 c = replacement.char32At(i);
        const int32_t next = replacement.moveIndex32(i, 1);
        if (c == u'\\') {
            // An escape and the character it escapes pass as they are.
            const int32_t after = next < length ? replacement.moveIndex32(next, 1) : next;
            result.append(replacement, i, after - i);
            i = after;
            continue;
        }
        if (c == u'$' && !startsGroupReference(matcher, replacement, next)) {
            result.append(u'\\');
        }
        result.append(c);
        i = next;
    }
    return result;
}

} // namespace

RegularExpression::RegularExpression(std::unique_ptr<Pattern> pattern) : m_pattern(std::move(pattern)) {}
RegularExpression::RegularExpression(RegularExpression&&) noexcept = default;
RegularExpression& RegularExpression::operator=(RegularExpression&&) noexcept = default;
RegularExpression::~RegularExpression() = default;

std::optional<RegularExpression> RegularExpression::compile(std::string_view pattern, bool caseSensitive) {
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    const uint32_t flags = caseSensitive ? 0 : UREGEX_CASE_INSENSITIVE;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icuString(pattern), flags, parseError, status));
    if (U_FAILURE(status) || compiled == nullptr) {
        return std::nullopt;
    }
    return RegularExpression(std::make_unique<Pattern>(Pattern{std::move(compiled)}));
}

namespace {

// A matcher over the input (which must outlive it) with both limits set; nothing when ICU fails.
std::unique_ptr<icu::RegexMatcher> limitedMatcher(const icu::RegexPattern& pattern, const icu::UnicodeString& input) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status) || matcher == nullptr) {
        return nullptr;
    }
    matcher->setTimeLimit(RegularExpression::matchTimeLimit, status);
    matcher->setStackLimit(RegularExpression::matchStackLimit, status);
    return U_SUCCESS(status) ? std::move(matcher) : nullptr;
}

} // namespace

std::optional<bool> RegularExpression::hasMatch(std::string_view text) const {
    const icu::UnicodeString input = icuString(text);
    const auto matcher = limitedMatcher(*m_pattern->compiled, input);
    if (matcher == nullptr) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) ? std::optional<bool>(found) : std::nullopt;
}

std::optional<std::string> RegularExpression::replacingMatches(std::string_view text,
                                                               std::string_view replacementTemplate) const {
    const icu::UnicodeString input = icuString(text);
    const auto matcher = limitedMatcher(*m_pattern->compiled, input);
    if (matcher == nullptr) {
        return std::nullopt;
    }
    // ICU's replaceAll stops at a failing match and reports success, leaving the later matches in
    // place; each step is checked here instead.
    const icu::UnicodeString replacement = checkedTemplate(*matcher, icuString(replacementTemplate));
    icu::UnicodeString result;
    bool replaced = false;
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status) && U_SUCCESS(status)) {
        matcher->appendReplacement(result, replacement, status);
        if (U_FAILURE(status)) {
            return std::nullopt;
        }
        replaced = true;
    }
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    if (!replaced) {
        // Without a match the text is returned as it came, byte for byte.
        return std::string(text);
    }
    matcher->appendTail(result);
    return utf8String(result);
}

} // namespace quillmark
