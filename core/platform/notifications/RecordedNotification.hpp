#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillmark {

// One notification as the recorder writes it into the Notification Center database: the app
// identifier of its `app` row and the texts of its payload.
struct RecordedNotification {
    // The desktop entry's name without ".desktop" (or the app's own name when it gave none).
    std::string identifier;
    // The payload's "app": the name the app gave itself.
    std::string appName;
    std::string title;
    std::string body;

    // The payload as the system stores it: a binary property list whose root "app" is `appName`
    // and whose "req" holds "titl" and "body".
    std::vector<std::uint8_t> payload() const;

    friend bool operator==(const RecordedNotification&, const RecordedNotification&) = default;
};

} // namespace quillmark
