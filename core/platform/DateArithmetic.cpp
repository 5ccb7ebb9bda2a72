#include "platform/DateArithmetic.hpp"

#include <cmath>

namespace quillmark {

Date addingSeconds(Date date, double seconds) {
    if (std::isnan(seconds)) {
        return date;
    }
    using Seconds = std::chrono::duration<double>;
    // Compared in floating point, with a second to spare, so the sum itself can never overflow.
    const double sum = Seconds(date.time_since_epoch()).count() + seconds;
    if (sum >= Seconds(Date::max().time_since_epoch()).count() - 1.0) {
        return Date::max();
    }
    if (sum <= Seconds(Date::min().time_since_epoch()).count() + 1.0) {
        return Date::min();
    }
    return date + std::chrono::round<Date::duration>(Seconds(seconds));
}

} // namespace quillmark
