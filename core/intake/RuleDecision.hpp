#pragma once

#include "intake/NotificationPayload.hpp"

namespace quillmark {

// Whether a notification is forwarded, and if so the already redacted payload to send.
struct RuleDecision {
    enum class Kind { forward, drop };

    Kind kind = Kind::drop;
    // Only `forward` carries a payload.
    NotificationPayload payload;

    static RuleDecision forward(NotificationPayload redacted) { return {Kind::forward, std::move(redacted)}; }
    static RuleDecision drop() { return {Kind::drop, {}}; }

    friend bool operator==(const RuleDecision& a, const RuleDecision& b) {
        return a.kind == b.kind && (a.kind != Kind::forward || a.payload == b.payload);
    }
};

} // namespace quillmark

template <> struct std::hash<quillmark::RuleDecision> {
    std::size_t operator()(const quillmark::RuleDecision& decision) const noexcept {
        using Kind = quillmark::RuleDecision::Kind;
        return quillmark::hashFields(decision.kind,
                                     decision.kind == Kind::forward
                                         ? std::hash<quillmark::NotificationPayload>{}(decision.payload)
                                         : std::size_t{0});
    }
};
