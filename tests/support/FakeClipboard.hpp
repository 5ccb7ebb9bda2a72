#pragma once

#include "model/ClipboardService.hpp"

namespace quillmark::testing {

// A clipboard in memory whose counter moves on every change, as the desktop's does. Another
// application's copy is copyFromAnotherApplication().
class FakeClipboard final : public ClipboardService {
public:
    std::int64_t changeCount() const override { return m_changeCount; }
    void clearContents() override {
        m_text.reset();
        ++m_changeCount;
    }
    void setString(const std::string& text) override {
        m_text = text;
        ++m_changeCount;
    }
    std::optional<std::string> string() const override { return m_text; }

    void copyFromAnotherApplication(const std::string& text) { setString(text); }

private:
    std::optional<std::string> m_text;
    std::int64_t m_changeCount = 0;
};

} // namespace quillmark::testing
