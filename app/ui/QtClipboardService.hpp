#pragma once

#include "model/ClipboardService.hpp"

#include <QObject>
#include <QString>

namespace quillmark {

// The desktop's clipboard through QClipboard. The counter moves on every change Qt reports and on
// each of our own writes; our own write moves it once, even when the desktop reports it later.
class QtClipboardService final : public QObject, public ClipboardService {
    Q_OBJECT

public:
    explicit QtClipboardService(QObject* parent = nullptr);

    std::int64_t changeCount() const override { return m_changeCount; }
    void clearContents() override;
    void setString(const std::string& text) override;
    std::optional<std::string> string() const override;

private:
    void clipboardChanged();

    std::int64_t m_changeCount = 0;
    // Our last write, until the desktop has reported it.
    bool m_ownChangePending = false;
    QString m_ownText;
};

} // namespace quillmark
