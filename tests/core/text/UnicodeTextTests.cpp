#include "text/UnicodeText.hpp"

#include <gtest/gtest.h>
#include <string>

namespace quillmark {
namespace {

std::string repeat(std::string_view piece, std::size_t count) {
    std::string result;
    for (std::size_t i = 0; i < count; ++i) {
        result += piece;
    }
    return result;
}

const std::string ellipsis = "\xE2\x80\xA6";

TEST(UnicodeText, truncatedToUTF8Bytes) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // 18 bytes
    const std::string eAcute = "e\xCC\x81"; // e + combining acute: one character of three bytes
    const Case cases[] = {
        {repeat("a", 600), 512, repeat("a", 509) + ellipsis},
        {repeat("a", 512), 512, repeat("a", 512)},
        {repeat("a", 513), 512, repeat("a", 509) + ellipsis},
        {"", 0, ""},
        // Two-byte letters: 509 bytes of budget hold 254 of them.
        {repeat("\xC3\xA9", 300), 512, repeat("\xC3\xA9", 254) + ellipsis},
        {repeat(family, 3), 38, family + ellipsis},
        {repeat(family, 3), 39, family + family + ellipsis},
        {repeat(family, 3), 20, ellipsis},
        {repeat(eAcute, 4), 10, repeat(eAcute, 2) + ellipsis},
        {repeat(eAcute, 4), 8, eAcute + ellipsis},
        {"abcdef", 2, ellipsis},
    };
    for (const Case& c : cases) {
        const std::string result = truncatedToUTF8Bytes(c.text, c.limit);
        EXPECT_EQ(result, c.expected) << c.text.size() << " bytes at " << c.limit;
        if (c.limit >= 3) {
            EXPECT_LE(result.size(), c.limit);
        }
    }
}

TEST(UnicodeText, isCanonicallyEqual) {
    struct Case {
        std::string first;
        std::string second;
        bool equal;
        bool equalIgnoringCase;
    };
    const Case cases[] = {
        {"Mail", "Mail", true, true},
        {"Mail", "mail", false, true},
        {"caf\xC3\xA9", "cafe\xCC\x81", true, true}, // NFC and NFD spellings
        {"CAF\xC3\x89", "cafe\xCC\x81", false, true},
        {"Stra\xC3\x9F"
         "e",
         "STRASSE", false, true}, // full case folding
        {"cafe", "caf\xC3\xA9", false, false},
        {"", "", true, true},
        {"Mail", "Mail ", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isCanonicallyEqual(c.first, c.second, false), c.equal) << c.first << " / " << c.second;
        EXPECT_EQ(isCanonicallyEqual(c.first, c.second, true), c.equalIgnoringCase)
            << c.first << " / " << c.second;
    }
}

TEST(UnicodeText, containsCanonically) {
    struct Case {
        const char* name;
        std::string text;
        std::string pattern;
        bool found;
        bool foundIgnoringCase;
    };
    const Case cases[] = {
        {"plain", "Your invoice is ready", "invoice", true, true},
        {"case", "Your Invoice is ready", "invoice", false, true},
        {"NFD pattern in NFC text", "d\xC3\xA9j\xC3\xA0 vu", "de\xCC\x81ja\xCC\x80", true, true},
        {"a letter is not found inside an accented one", "caf\xC3\xA9", "cafe", false, false},
        {"a lone combining mark is not found", "caf\xC3\xA9", "\xCC\x81", false, false},
        {"a syllable is not found inside a longer one", "\xEA\xB0\x81", "\xEA\xB0\x80", false, false},
        {"a whole syllable is found", "\xEA\xB0\x80\xEA\xB0\x81", "\xEA\xB0\x80", true, true},
        {"the second occurrence is whole", "cafe\xCC\x81 cafe", "cafe", true, true},
        {"empty pattern", "text", "", false, false},
        {"empty text", "", "a", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(containsCanonically(c.text, c.pattern, false), c.found) << c.name;
        EXPECT_EQ(containsCanonically(c.text, c.pattern, true), c.foundIgnoringCase) << c.name;
    }
}

TEST(UnicodeText, repairingUTF8) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::string replacement = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"M\xFFil", "M" + replacement + "il"},
        {"cut at the end \xC3", "cut at the end " + replacement},
        {"\xED\xA0\x80 surrogate", replacement + replacement + replacement + " surrogate"},
        {"\xC0\xAF overlong", replacement + replacement + " overlong"},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(repairingUTF8(c.text), c.expected) << c.text;
    }
}

TEST(UnicodeText, trimmingWhitespaceAndNewlines) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"  Mail  ", "Mail"},
        {"\tTitle\n", "Title"},
        {"\r\n\v\f body \x0B", "body"},
        {"inner  space stays", "inner  space stays"},
        {"\xC2\xA0no-break\xC2\xA0", "no-break"},               // U+00A0
        {"\xE2\x80\xA8line\xE2\x80\xA9", "line"},               // U+2028, U+2029
        {"\xE3\x80\x80ideographic\xE3\x80\x80", "ideographic"}, // U+3000
        {"\xC2\x85next line\xC2\x85", "next line"},             // U+0085
        {"\xE2\x80\x8Bzero width\xE2\x80\x8B",
         "\xE2\x80\x8Bzero width\xE2\x80\x8B"}, // U+200B is no white space
        {"   \n\t ", ""},
        {"", ""},
        {" \xFF broken ", "\xFF broken"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trimmingWhitespaceAndNewlines(c.text), c.expected) << c.text;
    }
}

} // namespace
} // namespace quillmark
