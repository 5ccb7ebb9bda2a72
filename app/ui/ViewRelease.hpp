#pragma once

#include <QObject>
#include <QQuickView>
#include <QTimer>

#include <memory>

namespace quillmark {

// Hides the view and destroys it from the event loop, never inside one of its own signals. The
// view goes with `owner` at the latest, so it never outlives the engine its owner was given.
inline void releaseViewLater(QObject& owner, std::unique_ptr<QQuickView> view) {
    if (!view) {
        return;
    }
    view->hide();
    std::shared_ptr<QQuickView> held(std::move(view));
    QTimer::singleShot(0, &owner, [held]() mutable { held.reset(); });
}

} // namespace quillmark
