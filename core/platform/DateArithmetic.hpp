#pragma once

#include "platform/Dates.hpp"

namespace quillmark {

// The date a number of seconds (fractions, infinities) after the given one, to the nanosecond;
// results beyond what a Date holds saturate at its limits, and not a number adds nothing.
Date addingSeconds(Date date, double seconds);

} // namespace quillmark
