#pragma once

#include "platform/Dates.hpp"

#include <cstdint>
#include <optional>

namespace quillmark {

// When a message whose publish failed may be tried again.
struct DeliveryRetryPolicy {
    DeliveryRetryPolicy() = delete;

    // Exponential backoff of 2^attemptCount seconds (the count clamped to 0…8), at least
    // minimumDelay seconds (a negative or not-a-number minimum counts as 0), and never before the
    // server's retry-after date.
    static Date nextAttemptDate(std::int64_t attemptCount, Date now, std::optional<Date> retryAfter,
                                double minimumDelay);
};

} // namespace quillmark
