#pragma once

#include <chrono>

namespace quillmark {

using Date = std::chrono::system_clock::time_point;

// Seconds between 1970-01-01 and 2001-01-01, the reference date of the JSON date form.
inline constexpr double referenceDateOffsetSeconds = 978307200.0;

double secondsSince1970(Date date);
Date dateFromSecondsSince1970(double seconds);
double secondsSinceReferenceDate(Date date);
Date dateFromSecondsSinceReferenceDate(double seconds);

} // namespace quillmark
