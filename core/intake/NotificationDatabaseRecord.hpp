#pragma once

#include "intake/DatabaseCursor.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmark {

// The largest payload the reader keeps and the parser reads; it bounds the memory of one record.
inline constexpr std::size_t maximumNotificationPayloadBytes = 1'048'576;

// One row of the Notification Center database. plistData is empty when the stored payload was
// missing, empty or over the size bound.
struct NotificationDatabaseRecord {
    std::int64_t id = 0;
    std::string identifier;
    std::vector<std::uint8_t> plistData;
    double deliveredDate = 0.0;

    DatabaseCursor cursor() const { return DatabaseCursor{deliveredDate, id}; }

    friend bool operator==(const NotificationDatabaseRecord&, const NotificationDatabaseRecord&) = default;
};

} // namespace quillmark

template <> struct std::hash<quillmark::NotificationDatabaseRecord> {
    std::size_t operator()(const quillmark::NotificationDatabaseRecord& record) const noexcept {
        std::size_t bytes = boost::hash_range(record.plistData.begin(), record.plistData.end());
        const double date = record.deliveredDate == 0.0 ? 0.0 : record.deliveredDate;
        return quillmark::hashFields(record.id, record.identifier, bytes, date);
    }
};
