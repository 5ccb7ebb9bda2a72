#include "platform/Dates.hpp"

#include <cmath>
#include <limits>

namespace quillmark {

namespace {

using Nanoseconds = Date::duration;

// Dates outside what the clock can hold saturate instead of overflowing.
Date fromSeconds(double seconds) {
    if (std::isnan(seconds)) {
        return Date{};
    }
    constexpr double limit = static_cast<double>(std::numeric_limits<Nanoseconds::rep>::max()) /
                             static_cast<double>(Nanoseconds::period::den);
    if (seconds >= limit) {
        return Date::max();
    }
    if (seconds <= -limit) {
        return Date::min();
    }
    return Date{std::chrono::round<Nanoseconds>(std::chrono::duration<double>(seconds))};
}

} // namespace

double secondsSince1970(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

Date dateFromSecondsSince1970(double seconds) { return fromSeconds(seconds); }

double secondsSinceReferenceDate(Date date) { return secondsSince1970(date) - referenceDateOffsetSeconds; }

Date dateFromSecondsSinceReferenceDate(double seconds) {
    return fromSeconds(seconds + referenceDateOffsetSeconds);
}

} // namespace quillmark
