#pragma once

#include "platform/Hashing.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace quillmark {

// The forwarded content of one notification. Redaction rewrites title, subtitle and body; the
// source (the app as the payload names it, else its identifier) is never redacted.
struct NotificationPayload {
    std::string source;
    std::string title;
    std::string subtitle;
    std::string body;

    friend bool operator==(const NotificationPayload&, const NotificationPayload&) = default;
};

void to_json(nlohmann::json& object, const NotificationPayload& payload);
void from_json(const nlohmann::json& object, NotificationPayload& payload);

} // namespace quillmark

template <> struct std::hash<quillmark::NotificationPayload> {
    std::size_t operator()(const quillmark::NotificationPayload& payload) const noexcept {
        return quillmark::hashFields(payload.source, payload.title, payload.subtitle, payload.body);
    }
};
