#include "platform/Dates.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace quillmark {

namespace {

using Nanoseconds = Date::duration;
using std::chrono::seconds;

constexpr seconds referenceDateOffset{static_cast<seconds::rep>(referenceDateOffsetSeconds)};

// Whole seconds and the fraction are converted apart: a double cannot hold a nanosecond count of
// today's dates exactly, but it holds the seconds and the fraction of them well. The offset is
// taken from the seconds, which cannot overflow, even for the clock's own ends.
double secondsIn(Nanoseconds duration, seconds offset) {
    // Truncated toward zero, so the whole seconds fit back into nanoseconds at either end.
    const auto whole = std::chrono::duration_cast<seconds>(duration);
    const auto fraction = duration - whole;
    return static_cast<double>((whole - offset).count()) + static_cast<double>(fraction.count()) / 1e9;
}

// Dates outside what the clock can hold saturate instead of overflowing.
Date dateAt(double secondsValue, seconds offset) {
    if (std::isnan(secondsValue)) {
        return Date{offset};
    }
    constexpr double limit = static_cast<double>(std::numeric_limits<Nanoseconds::rep>::max()) / 1e9 -
                             2.0 * referenceDateOffsetSeconds;
    if (secondsValue >= limit) {
        return Date::max();
    }
    if (secondsValue <= -limit) {
        return Date::min();
    }
    const double whole = std::floor(secondsValue);
    const auto fraction = static_cast<Nanoseconds::rep>(std::llround((secondsValue - whole) * 1e9));
    return Date{seconds(static_cast<seconds::rep>(whole)) + offset + Nanoseconds(fraction)};
}

} // namespace

double secondsSince1970(Date date) {
    return secondsIn(date.time_since_epoch(), seconds(0));
}

Date dateFromSecondsSince1970(double secondsValue) {
    return dateAt(secondsValue, seconds(0));
}

double secondsSinceReferenceDate(Date date) {
    return secondsIn(date.time_since_epoch(), referenceDateOffset);
}

Date dateFromSecondsSinceReferenceDate(double secondsValue) {
    return dateAt(secondsValue, referenceDateOffset);
}

std::string internetDateTimeText(Date date) {
    const auto day = std::chrono::floor<std::chrono::days>(date);
    const std::chrono::year_month_day calendar{day};
    const std::chrono::hh_mm_ss time{std::chrono::floor<seconds>(date - day)};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(calendar.year()),
                  static_cast<unsigned>(calendar.month()), static_cast<unsigned>(calendar.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

} // namespace quillmark
