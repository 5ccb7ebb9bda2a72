#include "text/RelativeDateFormatting.hpp"

#include <gtest/gtest.h>

namespace quillmark {
namespace {

using namespace std::chrono;

TEST(RelativeDateFormattingTests, TheLargestDifferingUnitInNamedWideForm) {
    // 2026-03-11 12:00:00 UTC.
    const Date now = Date(seconds(1773230400));
    struct Case {
        system_clock::duration offset;
        const char* english;
    };
    const Case cases[] = {
        {seconds(0), "now"},
        {-seconds(30), "30 seconds ago"},
        {-minutes(1), "1 minute ago"},
        {-minutes(5) - seconds(20), "5 minutes ago"},
        {-hours(3), "3 hours ago"},
        {-hours(24), "yesterday"},
        {-hours(72), "3 days ago"},
        {-days(14), "2 weeks ago"},
        {-days(62), "2 months ago"},
        {-days(800), "2 years ago"},
        {hours(2), "in 2 hours"},
        {hours(24), "tomorrow"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relativeDateText(now + c.offset, now, "en_US"), c.english);
    }
}

TEST(RelativeDateFormattingTests, FollowsTheLocale) {
    const Date now = Date(seconds(1773230400));
    EXPECT_EQ(relativeDateText(now - hours(24), now, "de_DE"), "gestern");
    EXPECT_EQ(relativeDateText(now - minutes(5), now, "fr_FR"), "il y a 5 minutes");
}

} // namespace
} // namespace quillmark
