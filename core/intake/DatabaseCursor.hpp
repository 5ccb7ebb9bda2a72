#pragma once

#include "platform/Hashing.hpp"

#include <nlohmann/json_fwd.hpp>

#include <compare>
#include <cstdint>

namespace quillmark {

// A position in the Notification Center database. The date is the stored value, never converted.
// Ordered by date, then by record id: the order in which the reader returns records.
struct DatabaseCursor {
    double deliveredDate = 0.0;
    std::int64_t recordID = 0;

    friend bool operator==(const DatabaseCursor&, const DatabaseCursor&) = default;
    friend auto operator<=>(const DatabaseCursor&, const DatabaseCursor&) = default;
};

void to_json(nlohmann::json& object, const DatabaseCursor& cursor);
void from_json(const nlohmann::json& object, DatabaseCursor& cursor);

} // namespace quillmark

template <> struct std::hash<quillmark::DatabaseCursor> {
    std::size_t operator()(const quillmark::DatabaseCursor& cursor) const noexcept {
        // Negative zero equals zero, so it must hash like zero.
        const double date = cursor.deliveredDate == 0.0 ? 0.0 : cursor.deliveredDate;
        return quillmark::hashFields(date, cursor.recordID);
    }
};
