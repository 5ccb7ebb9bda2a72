/*
 * Checks how texts become semantic versions, build numbers and operating system versions, and how
 * the parsed values are ordered. Tables of texts go through each parser, which answers a refused
 * text with an empty optional. The helpers that unwrap this optional serve the ordering tests. The
 * parsers differ in strictness: a leading zero is refused in a semantic version's numbers but
 * accepted in the other two, where parts left out at the end count as zero.
 */
#include "platform/OperatingSystemVersion.hpp"
#include "updates/BuildNumber.hpp"
#include "updates/SemanticVersion.hpp"

#include <gtest/gtest.h>
#include <string>

namespace quillmark {
namespace {

// A failed parse is reported with its text and the test goes on with a default version.
// ASSERT_TRUE would not compile here, as it needs a function that returns void.
SemanticVersion version(std::string_view text) {
    const auto parsed = SemanticVersion::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(SemanticVersion{});
}

BuildNumber build(std::string_view text) {
    const auto parsed = parseBuildNumber(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(BuildNumber{});
}

TEST(SemanticVersion, parsesValidVersions) {
    using Id = SemanticVersion::Identifier;
    struct Case {
        std::string text;
        SemanticVersion expected;
    };
    // Identifiers made only of digits become numbers, so 1.2.3-0.3.7 gives 0, 3 and 7, while
    // 0alpha and -- stay text. What follows the plus sign leaves no trace in the value.
    // 18446744073709551615 is the largest unsigned 64-bit number.
    const Case cases[] = {
        {"1.0.0", {1, 0, 0, {}}},
        {"0.0.0", {0, 0, 0, {}}},
        {"1.2.3-alpha", {1, 2, 3, {Id("alpha")}}},
        {"1.2.3-alpha.1", {1, 2, 3, {Id("alpha"), Id(1u)}}},
        {"1.2.3-0.3.7", {1, 2, 3, {Id(0u), Id(3u), Id(7u)}}},
        {"1.2.3-x-y-z.--", {1, 2, 3, {Id("x-y-z"), Id("--")}}},
        {"1.2.3+build.5", {1, 2, 3, {}}},
        {"1.2.3-rc.1+sha.5", {1, 2, 3, {Id("rc"), Id(1u)}}},
        {"1.2.3-0alpha", {1, 2, 3, {Id("0alpha")}}},
        {"18446744073709551615.0.0", {18446744073709551615u, 0, 0, {}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SemanticVersion::parse(c.text), c.expected) << c.text;
    }
}

TEST(SemanticVersion, refusesInvalidVersions) {
    // The prefix "1.2.3-" takes 6 bytes, so 123 letters make 129, one more than the longest text
    // accepted below. The two long numbers are one past the unsigned 64-bit range.
    const std::string invalid[] = {
        "",
        "1.2",
        "1.2.3.4",
        "01.2.3",
        "1.02.3",
        "v1.2.3",
        " 1.2.3",
        "1.2.3 ",
        "1.2.3-",
        "1.2.3-01",
        "1.2.3-alpha..1",
        "1.2.3-alpha_1",
        "1.2.3+",
        "1.2.3+a+b",
        "1.2.3+a..b",
        "1..3",
        "18446744073709551616.0.0",
        "1.2.3-18446744073709551616",
        "1.2.3-" + std::string(123, 'a'), // 129 bytes
        "\xD9\xA1.2.3",                   // ARABIC-INDIC DIGIT ONE
        "1.\xEF\xBC\x92.3",               // FULLWIDTH DIGIT TWO
    };
    for (const std::string& text : invalid) {
        EXPECT_FALSE(SemanticVersion::parse(text).has_value()) << text;
    }
    EXPECT_TRUE(SemanticVersion::parse("1.2.3-" + std::string(122, 'a')).has_value()); // 128 bytes
}

TEST(SemanticVersion, precedence) {
    const char* chain[] = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
        "1.0.0-rc.1",  "1.0.0",         "1.0.1-0",          "1.0.1",      "1.1.0",        "2.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
        // Pairs each version with every later one, not just its neighbour, so an ordering that is
        // not transitive fails too: 12 entries give 66 pairs.
        for (std::size_t j = i + 1; j < std::size(chain); ++j) {
            const SemanticVersion lower = version(chain[i]);
            const SemanticVersion higher = version(chain[j]);
            EXPECT_LT(lower, higher) << chain[i] << " < " << chain[j];
            EXPECT_GT(higher, lower) << chain[j] << " > " << chain[i];
            EXPECT_NE(lower, higher);
        }
    }
    // Build metadata takes no part in comparisons, so these are equal rather than merely
    // unordered.
    EXPECT_EQ(version("1.0.0+a"), version("1.0.0+b"));
    EXPECT_EQ(version("1.0.0+a"), version("1.0.0"));
    EXPECT_LE(version("1.0.0+a"), version("1.0.0"));
    EXPECT_GE(version("1.0.0+a"), version("1.0.0"));
    // Numeric identifiers compare by value, not as text, and below any text identifier.
    EXPECT_LT(version("1.0.0-9"), version("1.0.0-10"));
    EXPECT_LT(version("1.0.0-99"), version("1.0.0-a"));
    // Text identifiers compare by character code without folding case: B is 66, a is 97.
    EXPECT_LT(version("1.0.0-B"), version("1.0.0-a"));
}

TEST(BuildNumber, parsesAndOrders) {
    EXPECT_EQ(parseBuildNumber("007"), BuildNumber{7});
    // The extra parentheses keep the preprocessor from taking the commas between the braces as
    // separators of macro arguments.
    EXPECT_EQ(parseBuildNumber("1.2.3"), (BuildNumber{1, 2, 3}));
    EXPECT_EQ(parseBuildNumber("18446744073709551615"), BuildNumber{18446744073709551615u});
    const char* invalid[] = {
        "", "1.2.3.4", "1..2", ".1", "1.", "1a", "-1", "+1", " 1", "18446744073709551616", "\xD9\xA1"};
    for (const char* text : invalid) {
        EXPECT_FALSE(parseBuildNumber(text).has_value()) << text;
    }

    struct Case {
        const char* first;
        const char* second;
        bool precedes;
    };
    // Parts compare as numbers, so 1.9 comes before 1.10. Neither 2 nor 2.0 precedes the other,
    // since the absent part counts as 0.
    const Case cases[] = {
        {"9", "10", true},      {"10", "9", false},     {"1.9", "1.10", true},
        {"2", "2.0", false},    {"2.0", "2", false},    {"12", "12.0.0", false},
        {"12", "12.0.1", true}, {"1.2.3", "1.3", true}, {"13", "12.9", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isBuildNumber(build(c.first), build(c.second)), c.precedes)
            << c.first << " vs " << c.second;
    }
}

TEST(OperatingSystemVersion, minimumSystemTexts) {
    const OperatingSystemVersion fifteen{15, 0, 0};
    EXPECT_EQ(parseOperatingSystemVersion("15"), fifteen);
    EXPECT_EQ(parseOperatingSystemVersion("15.0"), fifteen);
    EXPECT_EQ(parseOperatingSystemVersion("15.0.0"), fifteen);
    EXPECT_EQ(parseOperatingSystemVersion("015.01"), (OperatingSystemVersion{15, 1, 0}));
    // value() makes a failed parse throw; compared as optionals, an empty right-hand side would
    // sort lowest and let the check pass.
    EXPECT_GT(parseOperatingSystemVersion("15.1").value(), parseOperatingSystemVersion("15.0.9").value());
    EXPECT_LT((OperatingSystemVersion{14, 9, 9}), fifteen);
    // 9223372036854775808 is 2 to the power of 63, one more than a signed 64-bit number can hold.
    const char* invalid[] = {"",
                             "15.",
                             "15.x",
                             ".15",
                             "15..1",
                             "15.0.0.0",
                             "-15",
                             "15 ",
                             "9223372036854775808",
                             "\xD9\xA1\xD9\xA5"};
    for (const char* text : invalid) {
        EXPECT_FALSE(parseOperatingSystemVersion(text).has_value()) << text;
    }
}

} // namespace
} // namespace quillmark
