/*
 * Raises the visible windows other than popups and tooltips, then requests activation for a single
 * one.
 */
#include "QtApplicationActivator.hpp"

#include <QGuiApplication>
#include <QWindow>

namespace quillmark {

void QtApplicationActivator::activate() {
    QWindow* target = nullptr;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->type() != Qt::Popup && window->type() != Qt::ToolTip) {
            window->raise();
            target = window;
        }
    }
    // A window that already has the focus takes precedence over the last one raised.
    if (QWindow* focused = QGuiApplication::focusWindow()) {
        target = focused;
    }
    if (target != nullptr) {
        target->requestActivate();
    }
}

} // namespace quillmark
