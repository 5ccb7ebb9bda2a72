#pragma once

#include "intake/DatabaseCursor.hpp"
#include "intake/NotificationPayload.hpp"
#include "platform/Dates.hpp"

#include <string>

namespace quillmark {

// A notification on its way into the outbox, with the position of the record it came from.
struct OutboxCandidate {
    std::string deduplicationKey;
    std::string sourceKey;
    std::string sourceIdentifier;
    DatabaseCursor cursor;
    NotificationPayload payload;
    Date enqueuedAt;

    friend bool operator==(const OutboxCandidate&, const OutboxCandidate&) = default;
};

} // namespace quillmark

template <> struct std::hash<quillmark::OutboxCandidate> {
    std::size_t operator()(const quillmark::OutboxCandidate& candidate) const noexcept {
        return quillmark::hashFields(candidate.deduplicationKey, candidate.sourceKey, candidate.sourceIdentifier,
                                     candidate.cursor, candidate.payload, candidate.enqueuedAt);
    }
};
