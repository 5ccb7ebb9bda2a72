#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillmark {

// The desktop's clipboard, with a counter that moves on every change of its contents (ours and
// every other application's), so that a later clean-up can tell whether what it put there is
// still the latest content.
class ClipboardService {
public:
    virtual ~ClipboardService() = default;

    virtual std::int64_t changeCount() const = 0;
    virtual void clearContents() = 0;
    virtual void setString(const std::string& text) = 0;
    // The plain-text content, or nothing when it holds none.
    virtual std::optional<std::string> string() const = 0;
};

} // namespace quillmark
