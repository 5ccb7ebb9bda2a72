/*
 * Checks the conversions between Date and seconds held in a double, counted either from 1970 or
 * from the 2001 reference date. The two forms differ by referenceDateOffsetSeconds, so a date has
 * the smaller number in the 2001 form. Ordinary values must survive the round trip exactly, and
 * values the clock cannot hold end at its nearest limit.
 */
#include "platform/Dates.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace quillmark {
namespace {

TEST(Dates, secondsRoundTripInBothForms) {
    // Values as the outbox (since 1970) and the JSON records (since 2001) store them.
    const double samples[] = {0.0,      0.25, -0.5, 1.5, 759999980.25, 1738307180.125, 1.7e9 + 0.000001,
                              -86400.75};
    // The comparison allows no tolerance, so a value that came back even one bit different would
    // fail.
    for (const double value : samples) {
        EXPECT_EQ(secondsSince1970(dateFromSecondsSince1970(value)), value) << value;
        EXPECT_EQ(secondsSinceReferenceDate(dateFromSecondsSinceReferenceDate(value)), value) << value;
    }
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(0.0), dateFromSecondsSince1970(referenceDateOffsetSeconds));
    EXPECT_EQ(secondsSinceReferenceDate(Date{}), -referenceDateOffsetSeconds);
}

TEST(Dates, nanosecondDatesKeepTheirSeconds) {
    const Date date{std::chrono::seconds(1738307180) + std::chrono::nanoseconds(250'000'000)};
    EXPECT_EQ(secondsSince1970(date), 1738307180.25);
    EXPECT_EQ(secondsSinceReferenceDate(date), 1738307180.25 - referenceDateOffsetSeconds);
}

TEST(Dates, valuesBeyondTheClockSaturate) {
    EXPECT_EQ(dateFromSecondsSince1970(1e300), Date::max());
    EXPECT_EQ(dateFromSecondsSince1970(-1e300), Date::min());
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(std::numeric_limits<double>::infinity()), Date::max());
    // Not-a-number has no nearest limit, so it becomes the 1970 epoch.
    EXPECT_EQ(dateFromSecondsSince1970(std::numeric_limits<double>::quiet_NaN()), Date{});
}

TEST(Dates, saturatedDatesConvertBackAndForth) {
    // The clock's own ends (and dates near them) in seconds and back, in both forms, without
    // overflowing on the way.
    for (const Date end : {Date::max(), Date::min()}) {
        EXPECT_EQ(dateFromSecondsSince1970(secondsSince1970(end)), end);
        EXPECT_EQ(dateFromSecondsSinceReferenceDate(secondsSinceReferenceDate(end)), end);
    }
    // One second above the minimum, subtracting the offset goes below what the clock itself can
    // count, though a double can still hold it.
    const Date nearMinimum = Date::min() + std::chrono::seconds(1);
    EXPECT_LT(secondsSinceReferenceDate(nearMinimum), secondsSince1970(nearMinimum));
    EXPECT_EQ(dateFromSecondsSinceReferenceDate(secondsSinceReferenceDate(nearMinimum)), Date::min());
}

} // namespace
} // namespace quillmark
