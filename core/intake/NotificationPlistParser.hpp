#pragma once

#include "intake/NotificationDatabaseRecord.hpp"
#include "intake/NotificationPayload.hpp"

#include <cstddef>
#include <optional>

namespace quillmark {

// Turns a record's property-list payload (binary or XML, told apart by its bytes) into the
// notification's texts. Never throws: data it cannot use gives nothing, values of unexpected kinds
// give empty texts.
class NotificationPlistParser {
public:
    static constexpr std::size_t maximumPayloadBytes = maximumNotificationPayloadBytes;

    static std::optional<NotificationPayload> parse(const NotificationDatabaseRecord& record);
};

} // namespace quillmark
