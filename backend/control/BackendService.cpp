/*
 * Serves the control client over a local TCP port. The first admitted connection receives the log,
 * the second sends commands after a handshake that also creates the VPN controller. From then on
 * data flows both ways: request lines are collected into a command and handed to its handler,
 * while the controller's signals go out as event frames. Losing either peer closes the whole
 * service, which releases the controller and emits serviceClosed. The log sink, the current
 * controller and the request tag are shared at file scope.
 */
#include "BackendService.h"

#include "command_handlers.h"
#include "ConnectionChecker.h"
#include "ControlAccess.h"
#include "NestedLoopGuard.h"
#include "NetworkCtl.h"
#include "NetworkNotifier.h"
#include "paths.h"
#include "RoutingTable.h"
#include "VpnCtl.h"
#include "ZmrFraming.h"

#include <QDir>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// These pointers become null by themselves when their object is destroyed, so the functions here
// test them before use.
QPointer<QTcpSocket> logSink;
QPointer<BackendService> currentService;
QPointer<VpnCtl> currentControllerPtr;
QString currentRequestTag;
// Lives at file scope and therefore outlasts a single service object, as does the flag below.
ActivationState lastSentActivationState = Disconnected;
bool networkWatchWired = false;
// Log lines left out while the sink did not read; reported with the next line.
int droppedLogLines = 0;

// Qt may call this from any thread. The automatic connection runs onLog directly in the service's
// own thread and queues it from others, so the socket is used only in its own thread.
void logMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (!currentService) {
        return;
    }
    QMetaObject::invokeMethod(currentService.data(), "onLog", Qt::AutoConnection,
                              Q_ARG(QString, text), Q_ARG(int, int(type)));
}

QString boolText(bool value) {
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// The eight values of the local-connection event.
QStringList localConnectionInfo() {
    QString ssid;
    WirelessSecurity security = SecurityUnknown;
    NetworkCtl::getWifiStatus(ssid, security);
    bool wifiOn = false;
    const bool adapterChecked = NetworkCtl::checkWiFiAdapter(wifiOn);
    // The values carry no names, so their position alone tells them apart; order and count must
    // stay.
    return {QString::number(int(ConnectionChecker::currentPhysicalState())),
            boolText(NetworkCtl::isConnectionSecured()),
            boolText(NetworkCtl::isConnectionEnabled()),
            NetworkCtl::typeOfNetworkConnectionReadable(),
            ssid,
            QString::number(int(security)),
            boolText(adapterChecked),
            boolText(wifiOn)};
}

} // namespace

BackendService::BackendService(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_connectTimer(new QTimer(this)) {
    registerActivationStateMetaType();
    m_server->setMaxPendingConnections(2);
    m_connectTimer->setSingleShot(true);

    currentService = this;
    qInstallMessageHandler(logMessageHandler);

    // Queued, so that the slot, which may block in the handshake and closes the server, runs
    // outside the server's own signal.
    connect(m_server, &QTcpServer::newConnection, this, &BackendService::onClilentConnected,
            Qt::QueuedConnection);
    connect(m_connectTimer, &QTimer::timeout, this, &BackendService::onClientConnectTimeout);

    // The notifier and the routing table are shared by the whole process: wiring them again for a
    // second service would double each change report.
    if (!networkWatchWired) {
        networkWatchWired = true;
        NetworkNotifier::instance()->startLocalConnectionWatching();
        connect(RoutingTable::instance(), &RoutingTable::tableChanged, NetworkNotifier::instance(),
                &NetworkNotifier::emitLocalConnectionIsChanged);
    }
}

BackendService::~BackendService() {
    // The controller's release runs a nested event loop (its process monitor
    // waits for its thread): do it while this object is still whole.
    currentControllerPtr.clear();
    // Looks at all direct children, since an earlier controller may still be waiting for its
    // delayed release.
    for (VpnCtl* ctl : findChildren<VpnCtl*>(QString(), Qt::FindDirectChildrenOnly)) {
        delete ctl;
    }
    closeService();
    // A newer service may already have installed the handler; leave it then.
    if (currentService == this || currentService.isNull()) {
        qInstallMessageHandler(nullptr);
    }
}

bool BackendService::clientConnected() const {
    return m_commandClient && m_commandClient->state() == QAbstractSocket::ConnectedState;
}

VpnCtl* BackendService::currentController() {
    return currentControllerPtr.data();
}

// A failed listen is reported through serviceClosed, just like a later end; a second start while
// listening changes nothing.
void BackendService::start() {
    if (m_server->isListening()) {
        qCritical() << "BackendService: Attempt to start service while it is already running.";
        return;
    }
    if (!m_server->listen(QHostAddress::LocalHost, kPort)) {
        qCritical() << "BackendService: Service start fail:" << m_server->errorString();
        emit serviceClosed();
        return;
    }
    qDebug().noquote() << QStringLiteral("BackendService: Service started: %1:%2")
                              .arg(m_server->serverAddress().toString())
                              .arg(m_server->serverPort());
    m_connectTimer->start(kConnectTimeoutMs);
}

// Returns the next pending connection whose user may connect, or null when none is left. Refused
// ones are dropped inside the loop, so they do not hold up an allowed peer queued behind them.
QTcpSocket* BackendService::nextAllowedConnection() {
    static const uid_t owner = ControlAccess::serviceOwner();
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        QString why;
        const std::optional<uid_t> user = ControlAccess::peerUser(*socket, &why);
        if (user && ControlAccess::mayConnect(*user, owner)) {
            return socket;
        }
        // Closed before it can read or send anything.
        socket->abort();
        socket->deleteLater();
        if (user) {
            qWarning() << "BackendService: refused a connection of user" << *user;
        } else {
            qWarning() << "BackendService: refused a connection of an unknown user:" << why;
        }
    }
    return nullptr;
}

// The order of connecting decides the role: the first admitted peer becomes the log sink, the next
// one the command client. Each call takes at most one connection. When the second arrives, the
// server stops listening.
void BackendService::onClilentConnected() {
    if (!logSink) {
        QTcpSocket* sink = nextAllowedConnection();
        if (!sink) {
            return;
        }
        qDebug() << "BackendService: ZMR loger connected successfully.";
        logSink = sink;
        // The sink only listens: what it sends is never held beyond this.
        sink->setReadBufferSize(kSinkReadBufferBytes);
        connect(sink, &QTcpSocket::disconnected, this, &BackendService::onClientDisconnected);
        return;
    }
    if (m_commandClient) {
        return; // only two peers per life
    }
    QTcpSocket* client = nextAllowedConnection();
    if (!client) {
        return;
    }
    m_commandClient = client;
    // Lines are read whole; a peer cannot make the service hold more.
    client->setReadBufferSize(kMaxLineBytes);
    m_connectTimer->stop();
    m_server->close();
    connect(client, &QTcpSocket::disconnected, this, &BackendService::onClientDisconnected);
    // readyRead is connected only after the handshake, which reads its lines itself; otherwise
    // they would be parsed as requests.
    if (initCommunication()) {
        connect(client, &QTcpSocket::readyRead, this, &BackendService::onClientReadyRead);
        qDebug() << "BackendService: ZMR client connected successfully.";
        RoutingTable::instance()->init();
        // Requests that arrived along with the last handshake line may cause no further signal, so
        // the slot is called once by hand. That call has no sender, and the slot falls back to
        // m_commandClient.
        if (client->bytesAvailable() > 0) {
            QMetaObject::invokeMethod(this, "onClientReadyRead", Qt::QueuedConnection);
        }
    } else {
        qCritical() << "BackendService: wrong client connected.";
        // The peer may have left during the handshake, in which case closeService has already
        // cleared this pointer.
        if (m_commandClient) {
            m_commandClient->disconnectFromHost();
        }
    }
}

// Waits for one whole line and returns it decoded. An empty string stands for failure: a lost
// connection, an expired deadline or a buffer filled without a line end. The deadline is shared by
// the whole handshake, not granted per line.
QString BackendService::readHandshakeLine(const QDeadlineTimer& deadline) {
    QTcpSocket* socket = m_commandClient.data();
    while (socket && socket->state() == QAbstractSocket::ConnectedState && !socket->canReadLine()) {
        if (socket->bytesAvailable() >= kMaxLineBytes) {
            return QString(); // a line longer than any the protocol has
        }
        if (deadline.hasExpired() || !socket->waitForReadyRead(int(deadline.remainingTime()))) {
            if (deadline.hasExpired()) {
                return QString();
            }
        }
    }
    if (!socket || !socket->canReadLine()) {
        return QString();
    }
    return ZmrFraming::decodeLine(socket->readLine().trimmed());
}

// The peer sends two pairs of lines, a fixed word and a folder, then must repeat the number it is
// sent. Any mismatch ends the handshake before a controller exists. On success the new controller
// is wired to the event slots and becomes the current one.
bool BackendService::initCommunication() {
    if (currentControllerPtr) {
        VpnCtl* old = currentControllerPtr.data();
        currentControllerPtr.clear();
        NestedLoopGuard::releaseWhenIdle(old);
    }
    QTcpSocket* socket = m_commandClient.data();
    const QDeadlineTimer deadline(kHandshakeDeadlineMs);
    // A refused handshake is answered with 2701, an accepted one with 2702 further down.
    auto fail = [socket] {
        if (socket->state() == QAbstractSocket::ConnectedState) {
            socket->write("2701\n");
            socket->flush();
        }
        return false;
    };

    if (readHandshakeLine(deadline) != QLatin1String("ZMR_SET_APP_DIR")) {
        return fail();
    }
    // The peer only names the folders; the service keeps its own.
    const QString appDir = readHandshakeLine(deadline);
    if (!namesFolder(appDir, paths::APP_DIR.path())) {
        qCritical().noquote() << "BackendService: refused the application directory"
                              << ZmrFraming::loggablePath(appDir)
                              << "- the service runs only from its own folder"
                              << paths::APP_DIR.path();
        return fail();
    }
    if (readHandshakeLine(deadline) != QLatin1String("ZMR_SET_APP_DATA_DIR")) {
        return fail();
    }
    const QString dataDir = readHandshakeLine(deadline);
    if (!namesFolder(dataDir, paths::DATA_DIR.path())) {
        qCritical().noquote() << "BackendService: refused the data directory"
                              << ZmrFraming::loggablePath(dataDir)
                              << "- the service keeps its files only in" << paths::DATA_DIR.path();
        return fail();
    }

    socket->write(QByteArray::number(kHandshakeNumber) + '\n');
    socket->flush();
    if (readHandshakeLine(deadline) != QString::number(kHandshakeNumber)) {
        return fail();
    }
    socket->write("2702\n");
    socket->flush();

    NetworkNotifier* notifier = NetworkNotifier::instance();
    // The notifier outlives this handshake; without the unique connection a further one would send
    // each event twice.
    connect(notifier, &NetworkNotifier::localConnectionIsChanged, this,
            &BackendService::onLocalConnectionIsChanged, Qt::UniqueConnection);
    auto* ctl = new VpnCtl(this);
    currentControllerPtr = ctl;
    connect(ctl, &VpnCtl::requestActivation, this, &BackendService::onRequestActivation);
    connect(ctl, &VpnCtl::requestActivationBecauseInternetRestored, this,
            &BackendService::onRequestActivationBecauseInternetRestored);
    connect(ctl, &VpnCtl::activationFailed, this, &BackendService::onActivationFailed);
    connect(ctl, &VpnCtl::forcedActivationFailed, this, &BackendService::onForcedActivationFailed);
    connect(ctl, &VpnCtl::vpnConnectionEpicFail, this, &BackendService::onVpnConnectionEpicFail);
    connect(ctl, &VpnCtl::authenticationFailed, this, &BackendService::onAuthenticationFailed);
    connect(ctl, &VpnCtl::connectionToVpnProcessFailed, this,
            &BackendService::onConnectionToVpnProcessFailed);
    connect(ctl, &VpnCtl::vpnAuthFailed, this, &BackendService::onVpnAuthFailed);
    connect(ctl, &VpnCtl::activationStateChanged, this, &BackendService::onActivationStateChanged);
    connect(ctl, &VpnCtl::activatingServerChanged, this,
            &BackendService::onActivatingServerChanged);
    connect(ctl, &VpnCtl::vpnStatisticsUpdated, this, &BackendService::onVpnStatisticsUpdated);
    connect(ctl, &VpnCtl::restoreSavedClusterAndServer, this,
            &BackendService::onRestoreSavedClusterAndServer);
    // Both first reports are queued, so they go out after this method has returned and the client
    // is fully set up. They tell it the starting state without waiting for a change.
    QMetaObject::invokeMethod(this, "onLocalConnectionIsChanged", Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, "onActivationStateChanged", Qt::QueuedConnection,
                              Q_ARG(ActivationState, ctl->initialActivationState()));
    return true;
}

// Compares cleaned path texts, so "/opt/app/../app/" matches "/opt/app", while symbolic links are
// not resolved. Both paths must be absolute; an empty one never matches.
bool BackendService::namesFolder(const QString& named, const QString& own) {
    return own.startsWith(QLatin1Char('/')) && named.startsWith(QLatin1Char('/')) &&
           QDir::cleanPath(named) == QDir::cleanPath(own);
}

// Does nothing once the command client has come, as the server is then closed, or while a log sink
// is connected.
void BackendService::onClientConnectTimeout() {
    if (!m_server->isListening() ||
        (logSink && logSink->state() == QAbstractSocket::ConnectedState)) {
        return;
    }
    qCritical() << "BackendService: Client not connected in time, closing service.";
    closeService();
}

void BackendService::onClientDisconnected() {
    if (!m_commandClient && !logSink) {
        return;
    }
    qCritical() << "BackendService: Client disconnected. Closing service";
    closeService();
}

// The shared pointer is cleared before the release, so nothing finds the old controller while it
// waits to be deleted.
void BackendService::stopVpn() {
    if (currentControllerPtr) {
        VpnCtl* ctl = currentControllerPtr.data();
        currentControllerPtr.clear();
        NestedLoopGuard::releaseWhenIdle(ctl);
    }
}

// The controller is released even if the rest is already closed. The check after it keeps
// serviceClosed from being emitted again when a second call finds nothing open.
void BackendService::closeService() {
    stopVpn();
    if (!m_server->isListening() && !m_commandClient && !logSink) {
        return;
    }
    if (m_server->isListening()) {
        m_server->close();
    }
    m_connectTimer->stop();
    for (QTcpSocket* socket : {logSink.data(), m_commandClient.data()}) {
        if (!socket) {
            continue;
        }
        // Must come before close(), whose disconnected signal would otherwise lead back into
        // closeService through onClientDisconnected.
        socket->disconnect(this);
        socket->close();
        NestedLoopGuard::releaseWhenIdle(socket);
    }
    logSink.clear();
    m_commandClient.clear();
    qDebug() << "BackendService: Service closed.";
    RoutingTable::instance()->deinit();
    emit serviceClosed();
}

void BackendService::onLog(QString log, int msg_type) {
    if (!logSink || logSink->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    // A sink that does not read must not make the service hold its log.
    if (logSink->bytesToWrite() > kMaxLogBacklogBytes) {
        ++droppedLogLines;
        return;
    }
    QByteArray lines;
    // A line is the message type as a digit followed by the text, so a debug message "x" is sent
    // as "0x". After three dropped lines the next one is preceded by a warning that names the
    // count 3.
    if (droppedLogLines > 0) {
        lines = QByteArray::number(QtWarningMsg) +
                "BackendService: " + QByteArray::number(droppedLogLines) +
                " log lines dropped: the log sink did not read them\n";
        droppedLogLines = 0;
    }
    lines += QByteArray::number(msg_type) + log.toUtf8() + '\n';
    logSink->write(lines);
    logSink->flush();
}

// A request is a name line, a tag line, a count line and that many argument lines, matching states
// 0 to 3. The state is kept in members, so a request may arrive in pieces. State 4 follows a bad
// count and, like 0, takes the next line as a name.
void BackendService::onClientReadyRead() {
    QPointer<QTcpSocket> socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket) {
        socket = m_commandClient;
    }
    // The client is compared anew on each turn, because a dispatched command may have closed the
    // service meanwhile.
    while (socket && socket == m_commandClient && socket->canReadLine()) {
        const QByteArray raw = socket->readLine();
        switch (m_requestState) {
        case 0:
        case 4:
            m_requestName = ZmrFraming::lineValue(raw);
            m_requestState = 1;
            break;
        case 1:
            currentRequestTag = ZmrFraming::lineValue(raw);
            m_requestState = 2;
            break;
        case 2: {
            const int count = ZmrFraming::parseCount(raw);
            if (count < 0) {
                qCritical().noquote() << "BackendService: wrong message size for message"
                                      << ZmrFraming::loggableName(m_requestName);
                m_requestState = 4;
                break;
            }
            m_arguments.clear();
            m_argumentCount = count;
            m_requestState = 3;
            // Without arguments no further line belongs to this request, so waiting for one would
            // swallow the next name.
            if (count == 0) {
                dispatch();
            }
            break;
        }
        case 3:
            m_arguments.append(ZmrFraming::lineValue(raw));
            if (--m_argumentCount <= 0) {
                dispatch();
            }
            break;
        default:
            m_requestState = 0;
            break;
        }
    }
    // The buffer is full and holds no line end, so no more can be read and the line could never be
    // completed.
    if (socket && socket == m_commandClient && !socket->canReadLine() &&
        socket->bytesAvailable() >= kMaxLineBytes) {
        qCritical() << "BackendService: a request line longer than" << kMaxLineBytes
                    << "bytes; closing the connection";
        socket->disconnectFromHost();
    }
}

// The request is copied and the state reset before the handler runs: if the handler serves events,
// onClientReadyRead may already be filling the same members with the next request.
void BackendService::dispatch() {
    m_requestState = 0;
    const QString name = m_requestName;
    const QString tag = currentRequestTag;
    const QStringList arguments = m_arguments;
    const CommandHandler handler = commandHandlers().value(name, nullptr);
    // The arguments have been read by now, so skipping the command leaves the stream at the next
    // name. No reply is sent.
    if (!handler) {
        qCritical().noquote() << "BackendService: unknown command" << ZmrFraming::loggableName(name)
                              << "Skipping command.";
        return;
    }
    NestedLoopGuard busy;
    handler(m_commandClient.data(), arguments, tag);
}

// The tag takes the place that an event gives to its name, so the client can match the reply to
// its request.
void BackendService::writeReply(QTcpSocket* socket, const QString& tag, const QStringList& values) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    socket->write(ZmrFraming::frame(tag, values));
    socket->flush();
}

void BackendService::sendEvent(const QString& name, const QStringList& values) {
    if (!clientConnected()) {
        return;
    }
    m_commandClient->write(ZmrFraming::frame(name, values));
    m_commandClient->flush();
}

void BackendService::onLocalConnectionIsChanged() {
    if (!clientConnected()) {
        return;
    }
    sendEvent(QStringLiteral("ZMR_LOCAL_CONNECTION_IS_CHANGED"), localConnectionInfo());
}

// Going to rest after another state, such as 2 after 5, also sends the connection details; a
// repeated 2 sends just the state. They are sent directly here, because a notifier signal would
// make the controller announce its resting state again and lead back to this slot.
void BackendService::onActivationStateChanged(ActivationState state) {
    if (!clientConnected()) {
        return;
    }
    sendEvent(QStringLiteral("ZMR_ACTIVATION_STATE_CHANGED"), {QString::number(int(state))});
    if (state == Activated) {
        NetworkNotifier::instance()->emitLocalConnectionIsChanged();
    } else if (state <= Deactivated && state != lastSentActivationState) {
        onLocalConnectionIsChanged();
    }
    lastSentActivationState = state;
}

void BackendService::onRequestActivation() {
    sendEvent(QStringLiteral("ZMR_REQUEST_VPN_ACTIVATION"));
}

void BackendService::onRequestActivationBecauseInternetRestored() {
    sendEvent(QStringLiteral("ZMR_REQUEST_VPN_ACTIVATION_ON_INTERNET_RESTORE"));
}

// The argument holds more than a host: it is the text from createErrorInfo, with the log's tail
// attached. The same goes for the forced failure below.
void BackendService::onActivationFailed(QString host) {
    sendEvent(QStringLiteral("ZMR_VPN_ACTIVATION_FAILED"), {host});
}

void BackendService::onForcedActivationFailed(QString host) {
    sendEvent(QStringLiteral("ZMR_VPN_FORCED_ACTIVATION_FAILED"), {host});
}

void BackendService::onVpnConnectionEpicFail() {
    sendEvent(QStringLiteral("ZMR_VPN_CONNECTION_EPIC_FAIL"));
}

void BackendService::onAuthenticationFailed() {
    sendEvent(QStringLiteral("ZMR_AUTHENTICATION_FAILED"));
}

void BackendService::onConnectionToVpnProcessFailed() {
    sendEvent(QStringLiteral("ZMR_CONNECTIONTO_VPN_PROCESS_FAILED"));
}

void BackendService::onVpnAuthFailed() {
    sendEvent(QStringLiteral("ZMR_VPN_AUTH_FAILED"));
}

void BackendService::onActivatingServerChanged(QString server) {
    sendEvent(QStringLiteral("ZMR_ACTIVATING_SERVER_CHANGED"), {server});
}

void BackendService::onVpnStatisticsUpdated(quint64 read_bytes, quint64 write_bytes) {
    sendEvent(QStringLiteral("ZMR_VPN_STATISTICS_UPDATED"),
              {QString::number(read_bytes), QString::number(write_bytes)});
}

// Sent when a failover round is over, so that the client drops the replacement server.
void BackendService::onRestoreSavedClusterAndServer() {
    sendEvent(QStringLiteral("ZMR_RESTORE_SAVED_CLUSTER_AND_SERVER"));
}
