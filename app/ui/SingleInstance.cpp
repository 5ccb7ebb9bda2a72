/*
 * Lets a second launch hand over to the first through a local socket. The caller tries
 * notifyRunningInstance() first and calls listen() only when nobody answered, because listen()
 * removes an existing socket file if its first attempt fails. In the listening instance each
 * connection is read line by line, and a matching line becomes reopenRequested().
 */
#include "SingleInstance.hpp"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace quillmark {

namespace {

const QByteArray reopenMessage = QByteArrayLiteral("reopen\n");

QString defaultSocketPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        folder = QDir::tempPath();
    }
    return QDir(folder).filePath(QStringLiteral("quillmark.socket"));
}

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), m_socketPath(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath)) {
    // Has to be set before listen(), which creates the socket with these access rights.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
}

bool SingleInstance::notifyRunningInstance() {
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(500)) {
        return false;
    }
    // The newline in the message matters: the receiver waits for a whole line.
    socket.write(reopenMessage);
    const bool written = socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return written;
}

bool SingleInstance::listen() {
    if (m_server.listen(m_socketPath)) {
        return true;
    }
    // A socket left behind by an instance that ended without removing it.
    QLocalServer::removeServer(m_socketPath);
    return m_server.listen(m_socketPath);
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* connection = m_server.nextPendingConnection()) {
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        connect(connection, &QLocalSocket::readyRead, this, [this, connection] {
            // Only the one message means anything; anything else is read and ignored.
            while (connection->canReadLine()) {
                if (connection->readLine() == reopenMessage) {
                    Q_EMIT reopenRequested();
                }
            }
            // What is left here has no newline yet; past 256 bytes the connection is dropped so
            // that its buffer cannot keep growing.
            if (connection->bytesAvailable() > 256) {
                connection->abort();
            }
        });
    }
}

} // namespace quillmark
