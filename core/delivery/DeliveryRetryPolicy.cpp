/*
 * Works out the next attempt as the later of a backoff date and the server's retry-after date.
 */
#include "delivery/DeliveryRetryPolicy.hpp"

#include "platform/DateArithmetic.hpp"

#include <algorithm>
#include <cmath>

namespace quillmark {

Date DeliveryRetryPolicy::nextAttemptDate(std::int64_t attemptCount, Date now, std::optional<Date> retryAfter,
                                          double minimumDelay) {
    const auto exponent = std::clamp<std::int64_t>(attemptCount, 0, 8);
    const double backoff = std::ldexp(1.0, static_cast<int>(exponent));
    // The comparison is false for NaN, which keeps it out of std::max.
    const double floor = minimumDelay > 0 ? minimumDelay : 0.0;
    // Three attempts with a minimum of 5 give max(8, 5), so 8 seconds; from eight attempts on the
    // backoff stays at 256.
    const Date candidate = addingSeconds(now, std::max(backoff, floor));
    return retryAfter && *retryAfter > candidate ? *retryAfter : candidate;
}

} // namespace quillmark
