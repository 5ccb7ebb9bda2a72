#pragma once

#include "intake/DatabaseCursor.hpp"

#include <optional>

namespace quillmark {

// How a fresh read position is chosen when forwarding starts.
enum class NotificationCursorStartPolicy { continueFromStoredCursor, skipExistingRecords };

// The cursor to save now, or nothing when the stored one stays.
inline std::optional<DatabaseCursor> initialCursor(NotificationCursorStartPolicy policy,
                                                   const std::optional<DatabaseCursor>& stored,
                                                   const DatabaseCursor& latest) {
    if (policy == NotificationCursorStartPolicy::continueFromStoredCursor && stored.has_value()) {
        return std::nullopt;
    }
    return latest;
}

} // namespace quillmark
