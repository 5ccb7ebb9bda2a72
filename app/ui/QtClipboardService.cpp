/*
 * Reads and writes the desktop's clipboard while counting its changes. A write counts itself and
 * leaves its text as a marker; the change signal compares the clipboard with that marker to tell
 * our own write from someone else's.
 */
#include "QtClipboardService.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quillmark {

QtClipboardService::QtClipboardService(QObject* parent) : QObject(parent) {
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &QtClipboardService::clipboardChanged);
}

void QtClipboardService::clearContents() {
    ++m_changeCount;
    // Marked before the clipboard is touched, because the signal may arrive during the call
    // itself.
    m_ownChangePending = true;
    m_ownText.clear();
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

void QtClipboardService::setString(const std::string& text) {
    ++m_changeCount;
    m_ownChangePending = true;
    m_ownText = QString::fromStdString(text);
    QGuiApplication::clipboard()->setText(m_ownText, QClipboard::Clipboard);
}

std::optional<std::string> QtClipboardService::string() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (data == nullptr || !data->hasText()) {
        return std::nullopt;
    }
    return data->text().toStdString();
}

void QtClipboardService::clipboardChanged() {
    if (m_ownChangePending && QGuiApplication::clipboard()->text(QClipboard::Clipboard) == m_ownText) {
        // The report of our own write, already counted.
        m_ownChangePending = false;
        return;
    }
    // Different text means another change came in between, so our report is no longer awaited.
    m_ownChangePending = false;
    ++m_changeCount;
}

} // namespace quillmark
