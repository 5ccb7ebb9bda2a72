#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>

#include <malloc.h>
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
    QTimer::singleShot(0, &owner, [held, engine = QPointer<QQmlEngine>(held->engine())]() mutable {
        held.reset();
        if (engine) {
            // The view's objects and the compiled components only it used go too.
            engine->collectGarbage();
            engine->trimComponentCache();
        }
        // Hands the freed heap back to the system: the program stays resident all day.
        ::malloc_trim(0);
    });
}

} // namespace quillmark
