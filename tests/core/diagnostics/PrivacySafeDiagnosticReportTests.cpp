/*
 * Checks the diagnostic report in two stages: how PrivacySafeDiagnosticReport reduces raw version,
 * build and architecture strings to a normal form or drops them, and how
 * PrivacySafeDiagnosticRenderer writes the result as fixed lines of text. Input that does not fit
 * the expected form must not reach the text; it appears as not_available, or as unknown for the
 * architecture. The normalising functions are tested directly with a table, and the renderer tests
 * then build whole reports from raw strings, so both stages run together. Line positions matter,
 * because the tests address lines by index.
 */
#include "diagnostics/PrivacySafeDiagnosticRenderer.hpp"
#include "diagnostics/PrivacySafeDiagnosticReport.hpp"

#include <gtest/gtest.h>
#include <sstream>
#include <vector>

namespace quillmark {
namespace {

using namespace std::chrono_literals;

Date at(std::int64_t secondsSince1970) { return Date{std::chrono::seconds(secondsSince1970)}; }

// Fills in everything the callers do not vary. The numbers 3, 12 and 230 are the pending
// deliveries, the deliveries forwarded this session and the public publishes of the last 24 hours.
// The two dates at the end are absent.
PrivacySafeDiagnosticReport reportWith(std::optional<std::string_view> version, std::optional<std::string_view> build,
                                       OperatingSystemVersion system = {6, 1, 0},
                                       std::optional<std::string_view> architecture = "x86_64") {
    return PrivacySafeDiagnosticReport(version, build, system, architecture, DiagnosticEngineCategory::forwarding,
                                       DiagnosticPermissionCategory::authorizedReadOnly,
                                       DiagnosticOnboardingCategory::complete, 3, 12, 230,
                                       at(1772357400) /* 2026-03-01T09:30:00Z */, std::nullopt, std::nullopt);
}

// std::getline yields a last line without a newline as well, but no extra empty line after a final
// newline. The line count alone therefore cannot tell whether the text ends in a newline.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// One input is run through both normalisers, so each case states two results. "1.2.3" is a version
// but no build, while "4294967296" is a build but no version.
struct NormalisationCase {
    const char* name;
    // Only a view, so the strings built at the top of the test have to outlive the table.
    std::optional<std::string_view> input;
    std::optional<std::string> version;
    std::optional<std::string> build;
};

TEST(PrivacySafeDiagnosticReport, normalisesVersionsAndBuildsOrDropsThem) {
    const std::string thirtyTwo = "0000000001.0000000002.00000003.4";
    // One more leading zero leaves the numbers unchanged, so only the length of 33 can be the
    // reason for dropping it.
    const std::string thirtyThree = "0" + thirtyTwo;
    // As many digits as the largest 64-bit number has, but a greater value, so a check of the
    // length alone would let it through. The case with 21 digits is the reverse: its value is just
    // 1, and it is still dropped as a build because it is too long.
    const std::string twentyNines(20, '9');
    const NormalisationCase cases[] = {
        {"plain", "1.2.3", "1.2.3", std::nullopt},
        {"leading zeros", "01.002.0003", "1.2.3", std::nullopt},
        {"one component", "7", "7", "7"},
        {"four components", "1.2.3.4", "1.2.3.4", std::nullopt},
        {"five components", "1.2.3.4.5", std::nullopt, std::nullopt},
        {"empty component", "1..2", std::nullopt, std::nullopt},
        {"leading dot", ".1.2", std::nullopt, std::nullopt},
        {"trailing dot", "1.2.", std::nullopt, std::nullopt},
        {"suffix", "1.2.3-beta", std::nullopt, std::nullopt},
        {"leading v", "v1.2", std::nullopt, std::nullopt},
        {"leading plus", "+1.2", std::nullopt, std::nullopt},
        {"space", "1. 2", std::nullopt, std::nullopt},
        {"non-ASCII digit", "1.\xd9\xa3", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt, std::nullopt},
        {"absent", std::nullopt, std::nullopt, std::nullopt},
        {"largest 32-bit component", "4294967295.0", "4294967295.0", std::nullopt},
        {"32-bit overflow", "4294967296", std::nullopt, "4294967296"},
        {"32 bytes", thirtyTwo, "1.2.3.4", std::nullopt},
        {"33 bytes", thirtyThree, std::nullopt, std::nullopt},
        {"build with zeros", "0042", "42", "42"},
        {"zeros only", "000", "0", "0"},
        {"build with a letter", "42a", std::nullopt, std::nullopt},
        {"build with a sign", "-42", std::nullopt, std::nullopt},
        {"largest 64-bit build", "18446744073709551615", std::nullopt, "18446744073709551615"},
        {"64-bit overflow", "18446744073709551616", std::nullopt, std::nullopt},
        {"twenty nines", twentyNines, std::nullopt, std::nullopt},
        {"21 digits", "000000000000000000001", "1", std::nullopt},
    };
    for (const auto& c : cases) {
        // 1 and 4 are the fewest and the most components accepted, which is why "7" passes and
        // "1.2.3.4.5" does not.
        EXPECT_EQ(PrivacySafeDiagnosticReport::normalizedVersion(c.input, 1, 4), c.version) << c.name;
        EXPECT_EQ(PrivacySafeDiagnosticReport::normalizedBuild(c.input), c.build) << c.name;
    }
}

TEST(PrivacySafeDiagnosticReport, systemVersionAndArchitecture) {
    EXPECT_EQ(PrivacySafeDiagnosticReport::operatingSystemVersionText({15, 1, 0}), "15.1.0");
    EXPECT_EQ(PrivacySafeDiagnosticReport::operatingSystemVersionText({6, 1, 76}), "6.1.76");
    EXPECT_EQ(PrivacySafeDiagnosticReport::operatingSystemVersionText({0, 0, 0}), "0.0.0");
    // One negative component drops the whole text; no partial version is written.
    EXPECT_EQ(PrivacySafeDiagnosticReport::operatingSystemVersionText({15, -1, 0}), std::nullopt);

    // Names match exactly, including case. "arm64e" is folded into arm64, whereas "aarch64" is not
    // recognised.
    const std::pair<std::optional<std::string_view>, DiagnosticArchitecture> names[] = {
        {"arm64", DiagnosticArchitecture::arm64},      {"arm64e", DiagnosticArchitecture::arm64},
        {"x86_64", DiagnosticArchitecture::x86_64},    {"X86_64", DiagnosticArchitecture::unknown},
        {"aarch64", DiagnosticArchitecture::unknown},  {"", DiagnosticArchitecture::unknown},
        {std::nullopt, DiagnosticArchitecture::unknown},
    };
    for (const auto& [name, expected] : names) {
        EXPECT_EQ(diagnosticArchitecture(name), expected) << name.value_or("(none)");
    }
#if defined(__x86_64__)
    EXPECT_EQ(compiledArchitectureName(), "x86_64");
#elif defined(__aarch64__)
    // Has to be "arm64" and not the platform's own "aarch64", which diagnosticArchitecture would
    // map to unknown.
    EXPECT_EQ(compiledArchitectureName(), "arm64");
#endif
    // The raw values are the spellings used in the report text, with underscores. The enumerator's
    // own spelling is not accepted.
    EXPECT_EQ(diagnosticEngineCategoryFromRawValue("needs_permission"), DiagnosticEngineCategory::needsPermission);
    EXPECT_EQ(diagnosticEngineCategoryFromRawValue("needsPermission"), std::nullopt);
    EXPECT_EQ(diagnosticPermissionCategoryFromRawValue("authorized_read_only"),
              DiagnosticPermissionCategory::authorizedReadOnly);
    EXPECT_EQ(diagnosticOnboardingCategoryFromRawValue("in_progress"), DiagnosticOnboardingCategory::inProgress);
    EXPECT_EQ(diagnosticArchitectureFromRawValue("Arm64"), std::nullopt);
}

TEST(PrivacySafeDiagnosticRenderer, writesTheHeaderAndThirteenLinesInOrder) {
    // The raw inputs need normalising on purpose: "01.2", "0042" and "arm64e" appear below as 1.2,
    // 42 and arm64. The generation time carries 999 ms and still prints as 09:30:00, so fractions
    // are cut off, not rounded up. The forwarded count is the largest 64-bit value, which would
    // come out wrong through a signed type.
    const PrivacySafeDiagnosticReport report(
        "01.2", "0042", {6, 1, 0}, "arm64e", DiagnosticEngineCategory::needsPermission,
        DiagnosticPermissionCategory::denied, DiagnosticOnboardingCategory::inProgress, 7, 18446744073709551615u,
        std::nullopt, at(1772357400) + 999ms, at(1772357399), at(0));
    const std::string text = PrivacySafeDiagnosticRenderer::render(report);
    // The text ends right after the last value, without a newline.
    EXPECT_EQ(text, "QUILLMARK_PRIVACY_SAFE_DIAGNOSTICS_V1\n"
                    "app_version: 1.2\n"
                    "app_build: 42\n"
                    "macos_version: 6.1.0\n"
                    "architecture: arm64\n"
                    "engine: needs_permission\n"
                    "permission: denied\n"
                    "onboarding: in_progress\n"
                    "pending_deliveries: 7\n"
                    "forwarded_this_session: 18446744073709551615\n"
                    "public_publishes_last_24_hours: not_available\n"
                    "generated_at: 2026-03-01T09:30:00Z\n"
                    "last_database_check_at: 2026-03-01T09:29:59Z\n"
                    "last_delivery_at: 1970-01-01T00:00:00Z");
    EXPECT_EQ(linesOf(text).size(), 14u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Rendering the same report again gives the same text, so nothing in it may depend on the
    // moment of rendering.
    EXPECT_EQ(PrivacySafeDiagnosticRenderer::render(report), text);
}

TEST(PrivacySafeDiagnosticRenderer, absentValuesReadNotAvailable) {
    // Each of the four arguments is unusable in its own way: a suffix, a dot in the build, a
    // negative component and an unknown architecture name.
    const auto report = reportWith("1.2.3-beta", "4.2", {-1, 0, 0}, "sparc");
    const auto lines = linesOf(PrivacySafeDiagnosticRenderer::render(report));
    // Fatal, because the lines are read by index below.
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[1], "app_version: not_available");
    EXPECT_EQ(lines[2], "app_build: not_available");
    EXPECT_EQ(lines[3], "macos_version: not_available");
    EXPECT_EQ(lines[4], "architecture: unknown");
    EXPECT_EQ(lines[10], "public_publishes_last_24_hours: 230");
    EXPECT_EQ(lines[12], "last_database_check_at: not_available");
    EXPECT_EQ(lines[13], "last_delivery_at: not_available");
    // Equality works on the normalised values: "01.2.3" and "007" have become "1.2.3" and "7" by
    // the time the reports are compared.
    EXPECT_EQ(reportWith("1.2.3", "7"), reportWith("01.2.3", "007"));
    EXPECT_NE(reportWith("1.2.3", "7"), reportWith("1.2.3", "8"));
}

} // namespace
} // namespace quillmark
