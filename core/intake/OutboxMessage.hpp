/*
 * Holds one claimed outbox row in memory as a plain value, with an equality and a hash that cover
 * the same members, so that equal messages hash alike.
 */
#pragma once

#include "intake/DatabaseCursor.hpp"
#include "intake/NotificationPayload.hpp"
#include "platform/Dates.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quillmark {

// An outbox row that has just been claimed for delivery. attemptCount already counts the claim.
struct OutboxMessage {
    std::int64_t id = 0;
    std::string deduplicationKey;
    std::string sourceKey;
    std::string sourceIdentifier;
    DatabaseCursor cursor;
    NotificationPayload payload;
    Date enqueuedAt;
    std::int64_t attemptCount = 0;
    Date availableAt;
    std::optional<Date> leaseUntil;

    // A new member joins this comparison by itself, but enters the hash below only when it is
    // listed there by hand.
    friend bool operator==(const OutboxMessage&, const OutboxMessage&) = default;
};

} // namespace quillmark

template <> struct std::hash<quillmark::OutboxMessage> {
    std::size_t operator()(const quillmark::OutboxMessage& message) const noexcept {
        // A missing lease gives 0, which the hash of a real date could also be, so has_value()
        // goes into the result as well.
        const std::size_t lease = message.leaseUntil ? std::hash<quillmark::Date>{}(*message.leaseUntil) : 0;
        return quillmark::hashFields(message.id, message.deduplicationKey, message.sourceKey,
                                     message.sourceIdentifier, message.cursor, message.payload,
                                     message.enqueuedAt, message.attemptCount, message.availableAt,
                                     message.leaseUntil.has_value(), lease);
    }
};
