/*
 * Checks how the next delivery attempt is dated from the attempt count, the current time, an
 * optional server date and a minimum delay in seconds. The larger of backoff and minimum is added
 * to the time, and a later server date replaces the result.
 */
#include "delivery/DeliveryRetryPolicy.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace quillmark {
namespace {

using namespace std::chrono_literals;

// The 250 ms would expose a result cut to whole seconds.
const Date now = Date(std::chrono::seconds(1'700'000'000)) + 250ms;

TEST(DeliveryRetryPolicy, backoffDoublesUpToItsCapAndRespectsTheMinimum) {
    struct Case {
        std::int64_t attemptCount;
        std::chrono::seconds withoutMinimum;
        std::chrono::seconds withFive;
    };
    // The backoff is 2^n seconds with n held between 0 and 8. With a minimum of 5, count 2 gives 5
    // s instead of 4 s, while count 3 keeps its 8 s.
    const Case cases[] = {
        {-3, 1s, 5s},  {0, 1s, 5s},   {1, 2s, 5s},     {2, 4s, 5s},     {3, 8s, 8s},     {4, 16s, 16s},
        {5, 32s, 32s}, {6, 64s, 64s}, {7, 128s, 128s}, {8, 256s, 256s}, {9, 256s, 256s}, {100, 256s, 256s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeliveryRetryPolicy::nextAttemptDate(c.attemptCount, now, std::nullopt, 0),
                  now + c.withoutMinimum)
            << c.attemptCount;
        EXPECT_EQ(DeliveryRetryPolicy::nextAttemptDate(c.attemptCount, now, std::nullopt, 5),
                  now + c.withFive)
            << c.attemptCount;
    }
    // The smallest integer cannot be negated, so it tests the lower clamp at its extreme.
    EXPECT_EQ(
        DeliveryRetryPolicy::nextAttemptDate(std::numeric_limits<std::int64_t>::min(), now, std::nullopt, 0),
        now + 1s);
}

TEST(DeliveryRetryPolicy, minimumDelay) {
    EXPECT_EQ(DeliveryRetryPolicy::nextAttemptDate(1, now, std::nullopt, 600), now + 600s);
    EXPECT_EQ(DeliveryRetryPolicy::nextAttemptDate(1, now, std::nullopt, 2.5), now + 2500ms);
    EXPECT_EQ(DeliveryRetryPolicy::nextAttemptDate(1, now, std::nullopt, -30), now + 2s);
    EXPECT_EQ(DeliveryRetryPolicy::nextAttemptDate(1, now, std::nullopt, std::nan("")), now + 2s);
    // An infinite delay saturates at the latest date instead of overflowing the addition.
    EXPECT_EQ(
        DeliveryRetryPolicy::nextAttemptDate(1, now, std::nullopt, std::numeric_limits<double>::infinity()),
        Date::max());
}

TEST(DeliveryRetryPolicy, neverBeforeTheServersRetryAfterDate) {
    EXPECT_EQ(DeliveryRetryPolicy::nextAttemptDate(8, now, now + 1h, 5), now + 1h);
    // A server date in the past has no effect; the 8 s backoff stands.
    EXPECT_EQ(DeliveryRetryPolicy::nextAttemptDate(3, now, now - 1h, 0), now + 8s);
    EXPECT_EQ(DeliveryRetryPolicy::nextAttemptDate(3, now, now + 8s, 0), now + 8s);
    EXPECT_EQ(DeliveryRetryPolicy::nextAttemptDate(3, now, now + 9s, 0), now + 9s);
}

} // namespace
} // namespace quillmark
