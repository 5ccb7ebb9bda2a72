#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace quillmark {

// One running application per user: the first instance listens on a local socket in the user's
// private runtime folder; a later launch tells it to come forward and ends.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    // `socketPath` defaults to quillmark.socket in $XDG_RUNTIME_DIR (or the temporary folder).
    explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr);

    // True when another instance runs and has been told to come forward.
    bool notifyRunningInstance();
    // Starts listening; false when the socket cannot be made.
    bool listen();

    const QString& socketPath() const { return m_socketPath; }

Q_SIGNALS:
    // Another launch asked this instance to come forward.
    void reopenRequested();

private:
    void acceptConnections();

    QString m_socketPath;
    QLocalServer m_server;
};

} // namespace quillmark
