/*
 * Ties a database cursor to the source it belongs to, with JSON conversions and a hash. Equality
 * and the hash cover the same four fields, so equal records hash alike.
 */
#pragma once

#include "intake/DatabaseCursor.hpp"
#include "platform/Dates.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace quillmark {

// The read position saved for one source in the outbox database.
struct StoredCursor {
    std::string sourceKey;
    bool initialized = false;
    DatabaseCursor cursor;
    Date updatedAt;

    friend bool operator==(const StoredCursor&, const StoredCursor&) = default;
};

inline constexpr const char* notificationCenterSourceKey = "notification-center-v1";

void to_json(nlohmann::json& object, const StoredCursor& cursor);
void from_json(const nlohmann::json& object, StoredCursor& cursor);

} // namespace quillmark

// A new field joins the defaulted comparison by itself but must be added here by hand.
template <> struct std::hash<quillmark::StoredCursor> {
    std::size_t operator()(const quillmark::StoredCursor& stored) const noexcept {
        return quillmark::hashFields(stored.sourceKey, stored.initialized, stored.cursor, stored.updatedAt);
    }
};
