#pragma once

#include <chrono>
#include <string>

namespace quillmark {

using Date = std::chrono::system_clock::time_point;

// Seconds between 1970-01-01 and 2001-01-01, the reference date of the JSON date form.
inline constexpr double referenceDateOffsetSeconds = 978307200.0;

double secondsSince1970(Date date);
Date dateFromSecondsSince1970(double seconds);
double secondsSinceReferenceDate(Date date);
Date dateFromSecondsSinceReferenceDate(double seconds);

// The ISO 8601 internet date-time form in UTC with whole seconds, as in 2026-03-01T09:30:00Z; the
// fraction of a second is dropped. Independent of the locale and the time zone.
std::string internetDateTimeText(Date date);

} // namespace quillmark
