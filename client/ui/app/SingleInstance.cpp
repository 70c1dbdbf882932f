/*
 * Lets a lock file decide which process is the one instance and uses a local socket to reach it.
 * The holder of the lock listens in claim and answers from its event loop in serveConnection; a
 * later start, refused by claim, calls activateRunning, which blocks while it sends one line and
 * waits for one line back.
 */
#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

namespace {

const QByteArray kActivate = "activate\n";
const QByteArray kDone = "ok\n";
constexpr int kMaxRequestBytes = 64;
constexpr int kRetryStepMs = 100;

} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_folder(folder) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPath() const {
    return m_folder.isEmpty() ? QString() : m_folder + QStringLiteral("/instance.socket");
}

bool SingleInstance::claim(QString* error) {
    if (m_folder.isEmpty()) {
        if (error) {
            *error = QStringLiteral("no private runtime folder");
        }
        return true;
    }
    m_lock.reset(new QLockFile(m_folder + QStringLiteral("/instance.lock")));
    // Only a dead holder makes the lock stale, never its age.
    m_lock->setStaleLockTime(0);
    // Tries once without waiting. Only LockFailedError means that another process holds the lock;
    // other errors let this start go on unguarded.
    if (!m_lock->tryLock(0)) {
        if (m_lock->error() == QLockFile::LockFailedError) {
            return false;
        }
        if (error) {
            *error = QStringLiteral("the lock file cannot be made");
        }
        return true;
    }
    // A socket file left by a dead instance would make listen fail. It may be removed only once
    // the lock is held, or a running instance would lose its socket.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serveConnection);
    // A failed listen is reported but still counts as a claim, because the lock is already held.
    if (!m_server->listen(socketPath()) && error) {
        *error = m_server->errorString();
    }
    return true;
}

void SingleInstance::serveConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // A peer that says nothing is let go.
        QTimer::singleShot(AnswerTimeoutMs, socket, &QLocalSocket::disconnectFromServer);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // The request may arrive in pieces, so an incomplete line waits for the next
            // readyRead. A peer that sends more than 64 bytes without a line end is cut off.
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxRequestBytes) {
                    socket->abort();
                }
                return;
            }
            const QByteArray request = socket->readLine(kMaxRequestBytes);
            if (request == kActivate) {
                socket->write(kDone);
                // Pushes the answer out before the signal, so that slow receivers do not keep the
                // other process waiting.
                socket->flush();
                Q_EMIT activationRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::activateRunning(int timeoutMs, QString* error) {
    // One deadline covers connecting, writing and reading over all attempts, so a slow step leaves
    // less time for the next.
    QDeadlineTimer deadline(timeoutMs);
    QString lastError = QStringLiteral("no answer");
    // The running instance may still be on its way to listening.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(kActivate);
            socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
            while (!socket.canReadLine() &&
                   socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            }
            if (socket.canReadLine() && socket.readLine(kMaxRequestBytes) == kDone) {
                return true;
            }
            lastError = QStringLiteral("the running instance did not answer");
        } else {
            lastError = socket.errorString();
        }
        // A refused connection fails at once; the pause keeps the loop to about ten attempts a
        // second.
        QThread::msleep(kRetryStepMs);
    }
    if (error) {
        *error = lastError;
    }
    return false;
}
