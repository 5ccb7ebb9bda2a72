#include "QtExecutor.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace quillmark {

// A private receiver, so handlers posted after the context is gone find no object and are dropped
// by Qt instead of running against a destroyed context.
struct QtExecutionContext::Receiver {
    QObject object;
};

QtExecutionContext::QtExecutionContext(QObject* receiver) : m_receiver(std::make_unique<Receiver>()) {
    QObject* home = receiver != nullptr ? receiver : QCoreApplication::instance();
    if (home != nullptr) {
        m_receiver->object.moveToThread(home->thread());
    }
}

QtExecutionContext::~QtExecutionContext() {
    // Dropping a queued handler can end a coroutine whose clean-up posts again: from here on
    // nothing more is queued, or it would be left for a receiver that no longer exists.
    m_closed = true;
    // Timer services and their reactor thread end before the receiver does.
    shutdown();
    destroy();
    m_receiver.reset();
}

void QtExecutionContext::post(std::function<void()> handler) {
    if (m_closed) {
        return;
    }
    QMetaObject::invokeMethod(&m_receiver->object, std::move(handler), Qt::QueuedConnection);
}

} // namespace quillmark
