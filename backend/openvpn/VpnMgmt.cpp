/*
 * Talks to OpenVPN's management port over a TCP socket. start() connects with a limited number of
 * retries; the port's password exchange must then be accepted before other input is believed.
 * After that, lines beginning with '>' are handled as real-time messages and the rest as replies
 * to commands, and both end in signals. Handlers of those signals may stop or delete the client,
 * so the reading loop checks for this on every turn. Credentials are kept until openvpn asks for
 * them, or sent late if it asked before they were set.
 */
#include "VpnMgmt.h"

#include "openvpn_manager.h"

#include <QDebug>
#include <QEventLoop>
#include <QMetaObject>
#include <QStringList>
#include <QTcpSocket>

namespace {

constexpr int kReconnectDelayMs = 1000;
constexpr int kAuthAcceptMs = 2000;
// Retries beyond the first attempt: if none connects, start() leads to six attempts before
// connectionToVpnProcessFailed() is emitted.
constexpr int kInitialRetries = 5;
// A line longer than this is no management message; it is dropped so that a
// peer cannot grow the buffer without end.
constexpr qint64 kMaxLineBytes = 64 * 1024;

const QByteArray kPasswordPrompt("ENTER PASSWORD:");

// Compares with ASCII 0 to 9, so digits of other scripts, which QChar::isDigit() accepts, are
// refused.
bool isDecimalDigits(const QString& text) {
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

// Backslashes must be doubled before quotes are escaped, or the backslashes added for the quotes
// would be doubled as well. The value a"b\c becomes "a\"b\\c".
QString quotedValue(QString value) {
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// Commands are separated by line breaks, so one inside a value would end the command early and
// turn the rest into another command.
bool hasLineBreak(const QString& value) {
    return value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
}

} // namespace

VpnMgmt::VpnMgmt(QObject* parent)
    : QObject(parent) {
    // Registration lets these types travel as arguments of queued signal connections.
    qRegisterMetaType<VpnState>("VpnState");
    qRegisterMetaType<VpnStatistic>("VpnStatistic");
    m_reconnectTimer.setInterval(kReconnectDelayMs);
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, SIGNAL(timeout()), this, SLOT(onReconnect()));
    m_authAcceptTimer.setSingleShot(true);
    connect(&m_authAcceptTimer, SIGNAL(timeout()), this, SLOT(onVpnAuthAcceptTimeout()));
}

QByteArray VpnMgmt::credentialLines(const QString& username, const QString& password) {
    // Null means unset, whereas an empty but non-null string is accepted. The empty result is what
    // credentialsUsable() tests for.
    if (username.isNull() || password.isNull() || hasLineBreak(username) ||
        hasLineBreak(password)) {
        return QByteArray();
    }
    const QString text = QStringLiteral("username \"Auth\" ") + quotedValue(username) +
                         QStringLiteral("\npassword \"Auth\" ") + quotedValue(password) +
                         QLatin1Char('\n');
    // openvpn passes the bytes on as they are; servers read them as UTF-8.
    return text.toUtf8();
}

// Writes *verdict only when it returns StateReading::Verdict; with the other results the caller's
// value stays untouched.
VpnMgmt::StateReading VpnMgmt::readStateLine(const QString& line, VpnState* verdict) {
    // Empty fields must count: "1700000000,EXITING,SIGTERM," has four fields, the last one empty,
    // and reads as Exited. Without them it would have three and be rejected.
    const QStringList fields = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (fields.size() < 4) {
        return StateReading::TooFewFields;
    }
    const QString& name = fields.at(1);
    const QString& description = fields.at(2);
    static const QStringList connecting{
        QStringLiteral("TCP_CONNECT"), QStringLiteral("WAIT"),      QStringLiteral("AUTH"),
        QStringLiteral("GET_CONFIG"),  QStringLiteral("ASSIGN_IP"), QStringLiteral("RECONNECTING"),
        QStringLiteral("ADD_ROUTES"),  QStringLiteral("CONNECTING")};
    if (name == QLatin1String("CONNECTED")) {
        *verdict = description == QLatin1String("SUCCESS") ? VpnState::Connected
                                                           : VpnState::ConnectedWithErrors;
        return StateReading::Verdict;
    }
    if (connecting.contains(name)) {
        *verdict = VpnState::Connecting;
        return StateReading::Verdict;
    }
    if (name == QLatin1String("EXITING")) {
        if (description == QLatin1String("SIGTERM") ||
            description == QLatin1String("exit-with-notification")) {
            *verdict = VpnState::Exited;
        } else if (description == QLatin1String("connection-reset") ||
                   description == QLatin1String("auth-failure")) {
            // OpenVPN 2.6 names a refused password "auth-failure".
            *verdict = VpnState::AuthFailed;
        } else if (description == QLatin1String("init_instance") ||
                   description == QLatin1String("connection-failed")) {
            // OpenVPN 2.6 ends this way when the server cannot be reached
            // (older versions sent a FATAL message): a server failure.
            *verdict = VpnState::Fatal;
        } else {
            // An exit reason outside the lists above has no state of its own;
            // processStateMessage() reports it through a separate signal.
            return StateReading::UnexpectedShutDown;
        }
        return StateReading::Verdict;
    }
    return StateReading::NotProcessed;
}

// Picks two counters out of the block by their labels: "TCP/UDP read bytes,1234" sets bytesRead to
// 1234. Other lines are skipped, and a value that is not a number counts as 0.
VpnStatistic VpnMgmt::readStatistics(const QString& block) {
    VpnStatistic stats;
    const QStringList lines = block.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        quint64* counter = nullptr;
        if (line.contains(QLatin1String("TCP/UDP read bytes"))) {
            counter = &stats.bytesRead;
        } else if (line.contains(QLatin1String("TCP/UDP write bytes"))) {
            counter = &stats.bytesWritten;
        }
        if (counter) {
            bool ok = false;
            const quint64 value = line.section(QLatin1Char(','), 1, 1).toULongLong(&ok);
            *counter = ok ? value : 0;
        }
    }
    return stats;
}

// Clears what an earlier session left behind and makes the first attempt at once. Credentials
// given through setAuth() beforehand are kept.
void VpnMgmt::start(const QString& host, quint16 port) {
    m_host = host;
    m_port = port;
    m_firstInfoPending = true;
    m_credentialsRequested = false;
    m_stopPending = false;
    m_stopSent = false;
    m_retryCounter = kInitialRetries;
    m_reconnectTimer.stop();
    onReconnect();
}

void VpnMgmt::stop() {
    if (m_socket) {
        // Disconnected first, so that abort() cannot call back into this object. Deletion is
        // deferred because stop() may run inside a handler of this very socket's signal; the null
        // pointer then ends the reading loop.
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // A stopped client makes no further attempts of its own.
    m_reconnectTimer.stop();
    m_authAcceptTimer.stop();
    m_retryCounter = 0;
    m_firstInfoPending = false;
    m_credentialsRequested = false;
    m_stopPending = false;
    m_stopSent = false;
}

void VpnMgmt::setAuth(const QString& username, const QString& password) {
    m_username = username;
    m_password = password;
    // True when openvpn asked before usable credentials were there. Otherwise they are just
    // stored, and the next request picks them up.
    if (m_credentialsRequested && m_socket && credentialsUsable()) {
        sendCredentials();
        m_credentialsRequested = false;
    }
}

void VpnMgmt::vpnStop() {
    // Before the port's password is accepted openvpn would read the command as
    // a password attempt: it goes out once the password is accepted.
    if (m_socket && m_portLogin == PortLogin::Accepted) {
        if (m_socket->isValid()) {
            sendStop();
        }
    } else if (m_socket) {
        m_stopPending = true;
    }
    // A socket error after this schedules no new attempt.
    m_retryCounter = 0;
}

void VpnMgmt::sendStop() {
    m_stopPending = false;
    m_socket->write("signal SIGTERM\n");
    m_socket->flush();
    // Only what left the socket's buffer reaches openvpn if the socket goes.
    m_stopSent = m_socket->bytesToWrite() == 0;
}

// Only sends the request. The answer arrives later as reply lines, which handleReplyLine() gathers
// up to END before vpnStatisticsReceived() is emitted.
void VpnMgmt::getVpnStatistics() {
    if (m_socket && m_socket->isValid() && m_portLogin == PortLogin::Accepted) {
        m_socket->write("status\n");
    }
}

void VpnMgmt::onReconnect() {
    qDebug() << "VpnMgmt: socket: connecting";
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_socket = new QTcpSocket(this);
    // The login state belongs to one connection: a new socket has to pass the password exchange
    // from the beginning.
    m_portLogin = PortLogin::AwaitingPrompt;
    m_stopSent = false;
    connect(m_socket, SIGNAL(errorOccurred(QAbstractSocket::SocketError)), this,
            SLOT(onSocketError(QAbstractSocket::SocketError)));
    connect(m_socket, SIGNAL(readyRead()), this, SLOT(onSocketReadyRead()));
    connect(m_socket, SIGNAL(connected()), this, SLOT(onSocketConnected()));
    m_socket->connectToHost(m_host, m_port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void VpnMgmt::onSocketConnected() {
    qDebug() << "VpnMgmt: socket: connected.";
    // A block cut off by a lost connection would otherwise swallow the new connection's replies.
    m_statisticsBlockOpen = false;
    m_statisticsBuffer.clear();
    // Retries serve only to reach the port. Once connected, a later loss of the connection is not
    // retried.
    m_retryCounter = 0;
}

void VpnMgmt::onSocketError(QAbstractSocket::SocketError socketError) {
    qDebug() << "VpnMgmt: socket error:" << socketError;
    if (m_retryCounter > 0) {
        qDebug() << "VpnMgmt: VPN re-connection: reconnection after sockect fail. reconnect "
                    "counter ="
                 << m_retryCounter;
        --m_retryCounter;
        m_reconnectTimer.start();
    } else if (socketError != QAbstractSocket::RemoteHostClosedError) {
        emit connectionToVpnProcessFailed();
    }
}

// Returns true when input was consumed and the caller should try again, false when more bytes must
// arrive first. The state moves from AwaitingPrompt to Answered to Accepted.
bool VpnMgmt::handlePortLogin() {
    if (m_portLogin == PortLogin::AwaitingPrompt) {
        // The prompt is matched by its bytes, as waiting for a line break after it could block the
        // exchange. Peeking leaves the bytes in place: "ENTER PA" is a beginning of the prompt, so
        // the method waits, and so is an empty buffer. ">INFO" is not, and is read as a line
        // below.
        const QByteArray head = m_socket->peek(kPasswordPrompt.size());
        if (head == kPasswordPrompt) {
            m_socket->read(kPasswordPrompt.size());
            const QString password = openvpn_manager::managementPassword();
            if (password.isNull()) {
                qWarning() << "VpnMgmt: no management password to answer openvpn with";
            } else {
                m_socket->write(password.toLatin1() + '\n');
                m_socket->flush();
            }
            m_portLogin = PortLogin::Answered;
            return true;
        }
        if (kPasswordPrompt.startsWith(head)) {
            return false; // the rest of the prompt is still on its way
        }
    }
    if (!m_socket->canReadLine()) {
        if (m_socket->bytesAvailable() > kMaxLineBytes) {
            // The buffer is now empty, so the next turn finds nothing to read and waits.
            m_socket->readAll();
            return true;
        }
        return false;
    }
    const QByteArray line = m_socket->readLine().trimmed();
    // Counts only in the Answered state. The same text sent ahead of the prompt falls through to
    // the last branch and is ignored.
    if (m_portLogin == PortLogin::Answered && line == "SUCCESS: password is correct") {
        m_portLogin = PortLogin::Accepted;
        // Sends the stop that vpnStop() had to hold back.
        if (m_stopPending) {
            sendStop();
        }
    } else if (m_portLogin == PortLogin::Answered && line.startsWith("ERROR: bad password")) {
        qWarning() << "VpnMgmt: openvpn refused the management password";
    } else if (!line.isEmpty()) {
        // Whoever asks for nothing or skips the password may not be the
        // openvpn that was started: nothing of it is believed.
        qWarning() << "VpnMgmt: management port spoke before its password was accepted, ignored";
    }
    return true;
}

void VpnMgmt::onSocketReadyRead() {
    // The call queued by the first INFO message may arrive after stop() has dropped the socket.
    if (!m_socket) {
        return;
    }
    // Signals emitted while a line is handled may delete this object or call stop(). The loop
    // therefore tests both pointers before it touches a member again.
    QPointer<VpnMgmt> self(this);
    while (self && m_socket) {
        if (m_portLogin != PortLogin::Accepted) {
            if (!handlePortLogin()) {
                return;
            }
            continue;
        }
        if (!m_socket->canReadLine()) {
            if (m_socket->bytesAvailable() > kMaxLineBytes) {
                qWarning() << "VpnMgmt: dropping an overlong line";
                m_socket->readAll();
            }
            // An incomplete line stays in the socket's buffer until the next readyRead().
            return;
        }
        const QString line = QString::fromUtf8(m_socket->readLine().trimmed());
        if (line.isEmpty()) {
            continue;
        }
        if (line.startsWith(QLatin1Char('>'))) {
            if (!handleRealtimeMessage(line)) {
                return;
            }
        } else {
            handleReplyLine(line);
        }
    }
}

// Returns false only for the first INFO message, when the caller must stop reading at once: this
// object may be gone, or reading goes on by a queued call.
bool VpnMgmt::handleRealtimeMessage(const QString& line) {
    qDebug() << "VPN message:" << line;
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        qWarning() << "VpnMgmt: Incorrect vpn RT message:" << line;
        return true;
    }
    // For ">STATE:1700000000,WAIT,," the colon is at 6, so the type is the five characters "STATE"
    // and the payload is all that follows the colon. Later colons stay in the payload.
    const QString type = line.mid(1, colon - 1);
    const QString payload = line.mid(colon + 1);

    if (type == QLatin1String("INFO")) {
        if (!m_firstInfoPending) {
            return true;
        }
        // Cleared before the nested loop below, so that the pause happens once per start().
        m_firstInfoPending = false;
        QPointer<VpnMgmt> self(this);
        QPointer<QTcpSocket> socket = m_socket;
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        // Waits a second while timers and queued calls still run but socket notifiers do not, so
        // no new input is read meanwhile. Other code may delete, stop or restart this client
        // during the wait, which is why both pointers were saved.
        loop.exec(QEventLoop::ExcludeSocketNotifiers);
        if (!self) {
            return false;
        }
        // After a restart m_socket is another connection, still at its login, where this command
        // would be taken for a password.
        if (m_socket && m_socket == socket) {
            m_socket->write("state on 1\n");
            m_socket->flush();
        }
        // Lines already in the buffer may bring no further readyRead(), so reading is resumed
        // explicitly.
        QMetaObject::invokeMethod(this, "onSocketReadyRead", Qt::QueuedConnection);
        return false;
    }
    if (type == QLatin1String("PASSWORD")) {
        if (payload == QLatin1String("Need 'Auth' username/password")) {
            if (!credentialsUsable()) {
                qDebug() << "VpnMgmt: Cannot set username/password: dont have yet";
                // Makes setAuth() send the credentials as soon as usable ones arrive.
                m_credentialsRequested = true;
            } else {
                sendCredentials();
                // The reply that the password was entered stops this timer. Without it, the
                // credentials are sent once more after 2000 ms; being single-shot, the timer does
                // not repeat that by itself.
                m_authAcceptTimer.start(kAuthAcceptMs);
            }
        } else if (payload.startsWith(QLatin1String("Verification Failed"))) {
            emit vpnState(VpnState::AuthFailed);
        }
        return true;
    }
    if (type == QLatin1String("STATE")) {
        processStateMessage(payload);
        return true;
    }
    if (type == QLatin1String("UPDOWN")) {
        const QString first = payload.section(QLatin1Char(','), 0, 0);
        if (first == QLatin1String("UP")) {
            m_tunnelDown = 0;
        } else if (first == QLatin1String("DOWN")) {
            // Credentials do not outlive the tunnel: a later request has to wait for a new
            // setAuth().
            m_username = QString();
            m_password = QString();
            m_tunnelDown = 1;
            emit tunnelDown();
        } else if (first == QLatin1String("ENV") && m_tunnelDown == 0) {
            const QString variable = payload.section(QLatin1Char(','), 1, 1);
            if (variable.section(QLatin1Char('='), 0, 0) == QLatin1String("route_vpn_gateway")) {
                emit tunnelUp(variable.section(QLatin1Char('='), 1, 1));
            }
        }
        return true;
    }
    if (type == QLatin1String("FATAL")) {
        qCritical() << "OpenVPN FATAL:" << payload;
        emit vpnState(VpnState::Fatal);
    }
    return true;
}

void VpnMgmt::handleReplyLine(const QString& line) {
    // Statistics lines contain commas too, so an open block must bypass this branch or its
    // counters would never reach the buffer.
    if (!m_statisticsBlockOpen && line.contains(QLatin1Char(','))) {
        qDebug() << "VPN state:" << line;
        if (line.startsWith(QLatin1String("SUCCESS: 'Auth' password entered"))) {
            m_authAcceptTimer.stop();
            return;
        }
        const QString first = line.section(QLatin1Char(','), 0, 0);
        // State lines start with a time in digits, which tells them from other replies that happen
        // to contain a comma.
        if (isDecimalDigits(first)) {
            processStateMessage(line);
        }
        return;
    }
    // A new heading inside an open block starts the collection afresh.
    if (line == QLatin1String("OpenVPN STATISTICS")) {
        m_statisticsBlockOpen = true;
        m_statisticsBuffer.clear();
        return;
    }
    if (!m_statisticsBlockOpen) {
        return;
    }
    if (line == QLatin1String("END")) {
        m_statisticsBlockOpen = false;
        processStatisticsMessage();
        return;
    }
    m_statisticsBuffer += line + QLatin1Char('\n');
}

void VpnMgmt::processStateMessage(const QString& line) {
    VpnState verdict = VpnState::Connecting;
    switch (readStateLine(line, &verdict)) {
    case StateReading::TooFewFields:
        qWarning() << "VpnMgmt: Unexpected vpn state parameter count in:" << line;
        return;
    case StateReading::UnexpectedShutDown:
        emit vpnUnexpectedShutDown();
        return;
    case StateReading::NotProcessed:
        qDebug() << "VpnMgmt: Vpn state isn't processed";
        return;
    case StateReading::Verdict:
        break;
    }
    if (verdict == VpnState::Fatal) {
        m_retryCounter = 0; // a failed instance start: no more connection attempts
    }
    emit vpnState(verdict);
}

void VpnMgmt::processStatisticsMessage() {
    const VpnStatistic stats = readStatistics(m_statisticsBuffer);
    emit vpnStatisticsReceived(stats);
}

// Asks the same function that builds the text to be sent, so the check and the sending cannot
// disagree.
bool VpnMgmt::credentialsUsable() const {
    return !credentialLines(m_username, m_password).isEmpty();
}

void VpnMgmt::sendCredentials() {
    if (!m_socket) {
        return;
    }
    // Whoever took the port when openvpn could not bind it may also fake the
    // password exchange; by the time openvpn asks for credentials it has
    // either bound the port or ended, and removed its pid file with it.
    if (openvpn_manager::runningOpenVpnPid() <= 0) {
        qWarning() << "VpnMgmt: no OpenVPN of ours behind the management port, credentials "
                      "withheld";
        return;
    }
    m_socket->write(credentialLines(m_username, m_password));
    m_socket->flush();
}

void VpnMgmt::onVpnAuthAcceptTimeout() {
    qDebug() << "VpnMgmt: OpenVPN process haven't received vpn username or password - trying "
                "again";
    // The socket may have closed or the credentials been cleared since the first sending.
    if (m_socket && m_socket->isWritable() && credentialsUsable()) {
        sendCredentials();
    }
}
