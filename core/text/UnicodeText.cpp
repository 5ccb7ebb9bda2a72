/*
 * Cuts, compares, searches, repairs, trims and checks UTF-8 text with ICU's Unicode rules.
 * Truncation and search share one break iterator per thread, which each of them points at its own
 * text and then at an empty string before returning. Comparison and search work on UTF-16 copies,
 * while repairing, trimming and the control character check walk the UTF-8 bytes directly.
 */
#include "text/UnicodeText.hpp"

#include "text/ICUStrings.hpp"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/unorm.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

// ICU's UTF-8 macros are written with C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace quillmark {

namespace {

constexpr std::string_view ellipsis = "\u2026";

// Creating a break iterator loads rule data; each thread keeps one.
icu::BreakIterator* characterIterator() {
    // A failed creation is kept as well: the thread then holds a null iterator for good, so
    // callers must check the result.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            created.reset();
        }
        return created;
    }();
    return iterator.get();
}

// Largest prefix of whole grapheme clusters whose length is at most `budget` bytes.
std::size_t clusterPrefixLength(std::string_view text, std::size_t budget) {
    icu::BreakIterator* iterator = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (iterator == nullptr || U_FAILURE(status)) {
        utext_close(utext);
        // Without ICU's data fall back to whole code points.
        std::size_t end = 0;
        std::size_t offset = 0;
        while (offset < text.size()) {
            UChar32 c;
            int32_t i = static_cast<int32_t>(offset);
            U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
            // The code point is decoded before its end is compared with the budget, so one that
            // would straddle the limit is left out whole.
            if (static_cast<std::size_t>(i) > budget) {
                break;
            }
            offset = static_cast<std::size_t>(i);
            end = offset;
        }
        return end;
    }
    iterator->setText(utext, status);
    std::size_t end = 0;
    if (U_SUCCESS(status)) {
        // Boundaries in a UTF-8 UText are byte offsets, so they compare directly with the budget.
        // The first call to next() gives the end of the first cluster; if that is already too
        // long, the prefix is empty.
        for (int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE;
             boundary = iterator->next()) {
            if (static_cast<std::size_t>(boundary) > budget) {
                break;
            }
            end = static_cast<std::size_t>(boundary);
        }
    }
    // The iterator must not keep a pointer to the closed text.
    static const icu::UnicodeString empty;
    iterator->setText(empty);
    utext_close(utext);
    return end;
}

} // namespace

std::string truncatedToUTF8Bytes(std::string_view text, std::size_t maximumUTF8Bytes) {
    if (text.size() <= maximumUTF8Bytes) {
        return std::string(text);
    }
    // The ellipsis is paid for out of the limit. With a limit of 10 and a text of 12 bytes, 7
    // bytes are left for whole clusters.
    const std::size_t budget = maximumUTF8Bytes >= ellipsis.size() ? maximumUTF8Bytes - ellipsis.size() : 0;
    std::string result(text.substr(0, clusterPrefixLength(text, budget)));
    result += ellipsis;
    return result;
}

bool isCanonicallyEqual(std::string_view first, std::string_view second, bool ignoringCase) {
    const icu::UnicodeString a = icuString(first);
    const icu::UnicodeString b = icuString(second);
    UErrorCode status = U_ZERO_ERROR;
    // Without options ICU compares by canonical equivalence alone, so the inputs need no
    // normalizing first.
    const uint32_t options = ignoringCase ? (U_COMPARE_IGNORE_CASE | U_FOLD_CASE_DEFAULT) : 0;
    const int32_t order =
        unorm_compare(a.getBuffer(), a.length(), b.getBuffer(), b.length(), options, &status);
    // A failed comparison counts as unequal.
    return U_SUCCESS(status) && order == 0;
}

namespace {

// The form in which canonically equivalent (and, ignoring case, caseless equal) texts are
// identical: NFD, or NFD of the case folding of NFD.
bool comparableForm(std::string_view text, bool ignoringCase, icu::UnicodeString& result) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        return false;
    }
    result = nfd->normalize(icuString(text), status);
    if (ignoringCase && U_SUCCESS(status)) {
        // Folding can leave text that is no longer in NFD, so it is normalized a second time;
        // otherwise equivalent texts could still differ in code units.
        result.foldCase(U_FOLD_CASE_DEFAULT);
        result = nfd->normalize(result, status);
    }
    return U_SUCCESS(status);
}

} // namespace

bool containsCanonically(std::string_view text, std::string_view pattern, bool ignoringCase) {
    icu::UnicodeString haystack;
    icu::UnicodeString needle;
    // Both sides must be in the same form, because indexOf compares code units and knows nothing
    // of equivalence.
    if (!comparableForm(text, ignoringCase, haystack) || !comparableForm(pattern, ignoringCase, needle) ||
        needle.isEmpty()) {
        return false;
    }
    icu::BreakIterator* characters = characterIterator();
    if (characters == nullptr) {
        return false;
    }
    // An occurrence counts only when it starts and ends on character boundaries, so neither a
    // combining mark nor a Hangul jamo is cut off a character.
    characters->setText(haystack);
    bool found = false;
    // The search resumes one unit after a rejected start, so overlapping occurrences are tried
    // too. For "cafe" in "café", the decomposed text matches at 0, but offset 4 lies before the
    // combining accent and is no boundary, so the match is refused.
    for (int32_t start = haystack.indexOf(needle); start >= 0 && !found;
         start = haystack.indexOf(needle, start + 1)) {
        found = characters->isBoundary(start) && characters->isBoundary(start + needle.length());
    }
    // The haystack dies with this call while the iterator lives on with the thread, so it is
    // pointed at a string that outlasts the call.
    static const icu::UnicodeString empty;
    characters->setText(empty);
    return found;
}

std::string repairingUTF8(std::string_view text) {
    const auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c;
        U8_NEXT(text.data(), offset, length, c);
        // U8_NEXT gives a negative value for an ill-formed sequence. The first one sends the whole
        // text through UTF-16 and back; text without one skips both conversions.
        if (c < 0) {
            return utf8String(icuString(text));
        }
    }
    return std::string(text);
}

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    const auto* bytes = text.data();
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // An ill-formed sequence ends the trimming like any visible character, so damaged bytes
        // stay in the result.
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        // Passing `start` as the lower bound keeps the backward walk out of what the first loop
        // removed. A text of white space alone leaves start equal to end and gives an empty
        // string.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

bool containsControlCharacter(std::string_view text) {
    const auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c;
        U8_NEXT(text.data(), offset, length, c);
        if (c < 0) {
            return true;
        }
        const auto category = u_charType(c);
        // Tabs and line feeds count as control characters, and the zero width joiner inside some
        // emoji counts as a format character.
        if (category == U_CONTROL_CHAR || category == U_FORMAT_CHAR) {
            return true;
        }
    }
    return false;
}

} // namespace quillmark
