/*
 * Converts the engine's states to text and back through one table and holds the shared blank
 * snapshot that each engine start copies.
 */
#include "engine/EngineSnapshot.hpp"

#include "platform/JsonCases.hpp"

namespace quillmark {

namespace {

constexpr json::RawValues<EngineSnapshot::State, 6> rawValues{{
    {EngineSnapshot::State::stopped, "stopped"},
    {EngineSnapshot::State::starting, "starting"},
    {EngineSnapshot::State::forwarding, "forwarding"},
    {EngineSnapshot::State::paused, "paused"},
    {EngineSnapshot::State::needsPermission, "needsPermission"},
    {EngineSnapshot::State::error, "error"},
}};

} // namespace

const EngineSnapshot& EngineSnapshot::initial() {
    // Built from the member initializers in the struct, so a default changed there also changes
    // what a start resets to.
    static const EngineSnapshot snapshot;
    return snapshot;
}

std::string_view rawValue(EngineSnapshot::State state) {
    return json::rawValueOf(rawValues, state);
}

std::optional<EngineSnapshot::State> engineStateFromRawValue(std::string_view text) {
    return json::caseOf(rawValues, text);
}

} // namespace quillmark
