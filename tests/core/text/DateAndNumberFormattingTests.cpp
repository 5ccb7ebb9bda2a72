#include "text/DateAndNumberFormatting.hpp"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

TEST(DateAndNumberFormatting, abbreviatedDateAndStandardTimeInTheLocale) {
    const Date date{std::chrono::seconds(1772357400)}; // 2026-03-01 09:30:00 UTC
    EXPECT_EQ(abbreviatedDateTimeText(date, "en_US", "UTC"), "Mar 1, 2026, 9:30:00\u202fAM");
    EXPECT_EQ(abbreviatedDateTimeText(date, "de_DE", "Europe/Berlin"), "01.03.2026, 10:30:00");
    EXPECT_EQ(abbreviatedDateTimeText(date, "en_GB", "UTC"), "1 Mar 2026, 09:30:00");
}

TEST(DateAndNumberFormatting, integersWithTheLocalesGrouping) {
    struct Case {
        std::int64_t value;
        const char* locale;
        const char* expected;
    };
    const Case cases[] = {
        {0, "en_US", "0"},
        {999, "en_US", "999"},
        {12345, "en_US", "12,345"},
        {12345, "de_DE", "12.345"},
        {-4200, "en_US", "-4,200"},
        {9223372036854775807, "en_US", "9,223,372,036,854,775,807"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localizedIntegerText(c.value, c.locale), c.expected) << c.value << " " << c.locale;
    }
}

} // namespace
} // namespace quillmark
