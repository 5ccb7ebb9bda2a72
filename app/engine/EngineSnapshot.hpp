#pragma once

#include "delivery/DeliveryQuotaWarningLevel.hpp"
#include "platform/Dates.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quillmark {

// The engine's status as it reports it after every step of its work; copied between the engine's
// actor and the main thread.
struct EngineSnapshot {
    // Stored and compared by its text value (rawValue).
    enum class State { stopped, starting, forwarding, paused, needsPermission, error };

    State state = State::stopped;
    // Publishes the server accepted since the engine last started.
    std::int64_t forwardedThisSession = 0;
    // Rows in the outbox at the end of the last cycle.
    std::int64_t pendingCount = 0;
    std::optional<Date> lastCheckedAt;
    std::optional<Date> lastDeliveredAt;
    // Publishes to the public service in the rolling 24 hours; 0 on any other server.
    std::int64_t publicNtfyPublishesLast24Hours = 0;
    DeliveryQuotaWarningLevel publicNtfyQuotaWarningLevel = DeliveryQuotaWarningLevel::normal;
    // The last problem in the user's words.
    std::optional<std::string> diagnosticMessage;
    // Every non-empty, trimmed app identifier read since the engine last started.
    std::set<std::string> discoveredAppIdentifiers;

    // Stopped, no counts, no dates, no message, nothing discovered.
    static const EngineSnapshot& initial();

    friend bool operator==(const EngineSnapshot&, const EngineSnapshot&) = default;
};

std::string_view rawValue(EngineSnapshot::State state);
// Exactly the six text values; any other text gives nothing.
std::optional<EngineSnapshot::State> engineStateFromRawValue(std::string_view rawValue);

} // namespace quillmark

template <> struct std::hash<quillmark::EngineSnapshot::State> {
    std::size_t operator()(quillmark::EngineSnapshot::State state) const noexcept {
        return std::hash<std::string_view>{}(quillmark::rawValue(state));
    }
};
