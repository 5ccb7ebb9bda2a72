/*
 * Checks how a kernel release string becomes a three-part version, first on fixed strings and then
 * on the string uname gives for the running system.
 */
#include "platform/OperatingSystemVersion.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/utsname.h>

namespace quillmark {
namespace {

TEST(OperatingSystemVersion, kernelReleasePrefix) {
    struct Case {
        std::string release;
        std::optional<OperatingSystemVersion> expected;
    };
    // Parsing stops at the first thing that is not a dotted number and missing parts count as 0,
    // so "5.10-rc1" gives 5.10.0; a fourth number is dropped. Without a leading number that fits
    // its type there is no version.
    const Case cases[] = {
        {"6.1.0-18-amd64", OperatingSystemVersion{6, 1, 0}},
        {"6.1.76", OperatingSystemVersion{6, 1, 76}},
        {"5.10-rc1", OperatingSystemVersion{5, 10, 0}},
        {"6.8.0.1-custom", OperatingSystemVersion{6, 8, 0}},
        {"4", OperatingSystemVersion{4, 0, 0}},
        {"6.", OperatingSystemVersion{6, 0, 0}},
        {"6.x", OperatingSystemVersion{6, 0, 0}},
        {"6.1+", OperatingSystemVersion{6, 1, 0}},
        {"", std::nullopt},
        {"custom-6.1", std::nullopt},
        {"99999999999999999999.1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(operatingSystemVersionFromKernelRelease(c.release), c.expected) << c.release;
    }
}

TEST(OperatingSystemVersion, runningSystemIsTheKernelReleasePrefix) {
    utsname name{};
    ASSERT_EQ(uname(&name), 0);
    const auto expected = operatingSystemVersionFromKernelRelease(name.release);
    ASSERT_TRUE(expected.has_value()) << name.release;
    EXPECT_EQ(runningOperatingSystemVersion(), *expected);
    EXPECT_GT(expected->majorVersion, 0);
}

} // namespace
} // namespace quillmark
