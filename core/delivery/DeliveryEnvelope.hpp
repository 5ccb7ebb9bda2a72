#pragma once

#include "intake/NotificationPayload.hpp"
#include "platform/Hashing.hpp"

#include <string>

namespace quillmark {

// What a transport is handed: the payload, and the identifier the publish carries in its
// delivery-ID header (the outbox deduplication key, or "setup-test-" and a UUID for the phone test).
struct DeliveryEnvelope {
    std::string identifier;
    NotificationPayload payload;

    friend bool operator==(const DeliveryEnvelope&, const DeliveryEnvelope&) = default;
};

} // namespace quillmark

template <> struct std::hash<quillmark::DeliveryEnvelope> {
    std::size_t operator()(const quillmark::DeliveryEnvelope& envelope) const noexcept {
        return quillmark::hashFields(envelope.identifier, envelope.payload);
    }
};
