/*
 * Drives one OpenVPN process through the activation states. A start runs from activate to
 * startVpn; after that the process monitor, the management client and the network notifier report
 * what happens. Their slots meet in setState, which does the work tied to a change and announces
 * the state. A restart is a stop with a remembered delay: once a resting state (one below
 * Activating) is reached, a timer asks the client for a new activation. vpnProcessStarted decides
 * whether a stop has to wait for the process to end.
 */
#include "VpnCtl.h"

#include "NestedLoopGuard.h"
#include "NetworkCtl.h"
#include "NetworkNotifier.h"
#include "openvpn_manager.h"
#include "OpenVpnProcess.h"
#include "paths.h"
#include "RoutingTable.h"
#include "RoutingTableWatchThread.h"
#include "VpnProcessKiller.h"
#include "VpnServerList.h"

#include <limits>
#include <QCoreApplication>

namespace {
const QString kManagementHost = QStringLiteral("127.0.0.1");
// How long a released controller waits for the OpenVPN it stopped: after the
// stop on the management port, and again after the termination signal.
constexpr int kPortStopEndMs = 1500;
constexpr int kSignalEndMs = 2000;
} // namespace

VpnCtl::VpnCtl(QObject* parent)
    : QObject(parent)
    , m_state(initialActivationState()) {
    registerActivationStateMetaType();
    connectSignals();
    statisticsTimer.setInterval(kStatisticsIntervalMs);
    m_monitor.start();
}

VpnCtl::~VpnCtl() {
    // The monitor's release below runs a nested event loop; a deleteLater of
    // this object still queued must not be served in it.
    QCoreApplication::removePostedEvents(this, QEvent::DeferredDelete);
    // The same steps as deactivate(), taken while receivers are still connected. In Deactivating
    // neither branch applies, as a stop is already under way.
    if (isDeactivatedState(m_state)) {
        setState(initialActivationState());
    } else if (m_state == Activating || m_state == Activated) {
        m_mgmt.vpnStop();
        setState(Deactivating);
    }
    endOpenVpnLeftBehind();
    stopRouteWatcher();
    // The monitor's release waits for its thread in a nested event loop; what
    // is delivered there must not reach this half-released object.
    m_monitor.disconnect(this);
    m_mgmt.disconnect(this);
    NetworkNotifier::instance()->disconnect(this);
    if (m_startKiller) {
        m_startKiller->disconnect(this);
    }
}

// Asks for at most 1500 + 2000 = 3500 ms of waiting: the first part only if the stop was sent, the
// second only if the process then still has to be signalled. The management password stays until
// the process is known to be gone.
void VpnCtl::endOpenVpnLeftBehind() {
    if (!vpnProcessStarted) {
        return;
    }
    // Nobody hears of this OpenVPN once the controller is gone. A stop asked
    // for before its management port accepted the password never reached it:
    // the termination signal does.
    bool ended = false;
    if (m_mgmt.stopSent()) {
        ended = OpenVpnProcess::waitForEnd(kPortStopEndMs);
    }
    if (!ended && OpenVpnProcess::terminate()) {
        qDebug() << "VpnCtl: OpenVPN process told to stop by its process id";
        ended = OpenVpnProcess::waitForEnd(kSignalEndMs);
    } else if (!ended) {
        ended = !OpenVpnProcess::isRunning();
    }
    if (ended) {
        openvpn_manager::removeManagementPassword();
    }
}

void VpnCtl::connectSignals() {
    connect(&m_monitor, &VpnMonitor::vpnStopped, this, &VpnCtl::onVpnStopped);
    connect(&m_monitor, &VpnMonitor::vpnStarted, this, &VpnCtl::onVpnStarted);
    connect(&m_mgmt, &VpnMgmt::vpnState, this, &VpnCtl::onVpnState);
    connect(&m_mgmt, &VpnMgmt::connectionToVpnProcessFailed, this,
            &VpnCtl::onConnectionToVpnProcessFailed);
    // The lambda supplies the slot's default argument, true, which the signal does not carry.
    connect(&m_mgmt, &VpnMgmt::vpnUnexpectedShutDown, this, [this] { onVpnUnexpectedShutdown(); });
    connect(&m_mgmt, &VpnMgmt::tunnelUp, this, &VpnCtl::onTunelUp);
    connect(&m_mgmt, &VpnMgmt::tunnelDown, this, &VpnCtl::onTunelDown);
    connect(&m_mgmt, &VpnMgmt::vpnStatisticsReceived, this, [this](VpnStatistic statistic) {
        emit vpnStatisticsUpdated(statistic.bytesRead, statistic.bytesWritten);
    });
    connect(&statisticsTimer, &QTimer::timeout, this, &VpnCtl::updateVpnStatistics);
    dhcpQuietTimer.setSingleShot(true);
    dhcpWaitTimer.setSingleShot(true);
    connect(&dhcpQuietTimer, &QTimer::timeout, this, &VpnCtl::onDhcpRefreshed);
    connect(&dhcpWaitTimer, &QTimer::timeout, this, &VpnCtl::onDhcpNotRefreshed);
    NetworkNotifier* notifier = NetworkNotifier::instance();
    connect(notifier, &NetworkNotifier::localConnectionIsChanged, this,
            &VpnCtl::onLocalConnectionChanged);
    connect(notifier, &NetworkNotifier::internetIsEstablished, this,
            &VpnCtl::requestActivationBecauseInternetRestored);
}

// Asked anew for each use instead of being remembered, since the network may have changed while
// the VPN was active.
ActivationState VpnCtl::initialActivationState() {
    if (!NetworkCtl::isConnectionEnabled()) {
        return Disconnected;
    }
    return NetworkCtl::isConnectionSecured() ? StateSecure : Deactivated;
}

void VpnCtl::activateOnInternetExisted() {
    NetworkNotifier::instance()->startWaitingForInternetConnection();
}

// Rests on the order of the enum: 0 to 2 lie below Activating (3). Deactivating (5) is no resting
// state, as its stop is still running.
bool VpnCtl::isDeactivatedState(ActivationState state) {
    return state < Activating;
}

bool VpnCtl::isDeactivated() const {
    return isDeactivatedState(m_state);
}

bool VpnCtl::isActivated() const {
    return m_state == Activated;
}

bool VpnCtl::isDeactivating() const {
    return m_state == Deactivating;
}

bool VpnCtl::isActivating() const {
    return m_state == Activating;
}

// A new state first runs its own work, then is stored and announced; an unchanged state is just
// announced again. In the default branch m_state still holds the old value, so slots called from
// there see the previous state.
void VpnCtl::setState(ActivationState s) {
    if (s != m_state) {
        qDebug() << "VpnCtl: Activation state change:" << s << "from" << m_state;
        switch (s) {
        case Activating:
            if (m_state == Deactivating) {
                qDebug() << "VpnCtl: skipping activating state change. Forsing stop VPN.";
                // A stop under way wins: it is sent again and the state stays Deactivating, with
                // no signal.
                m_mgmt.vpnStop();
                return;
            }
            break;
        case Activated:
            statisticsTimer.start();
            break;
        case Deactivating:
            authFailedPending = false;
            RoutingTable::instance()->stopWatching();
            if (!vpnProcessStarted) {
                // Without a process no end will be reported, so the resting state is entered at
                // once. Deactivating is stored first so that the nested call sees a change and
                // runs the default branch with any pending reactivation.
                m_state = Deactivating;
                setState(initialActivationState());
                return;
            }
            break;
        default:
            statisticsTimer.stop();
            // With a reactivation pending, failedHosts must survive, or the next search would no
            // longer know which servers have failed. Without one the round is over and the client
            // returns to its saved choice.
            if (!reactivateIfNecessary()) {
                failedHosts.clear();
                emit restoreSavedClusterAndServer();
            }
            break;
        }
        m_state = s;
    }
    emit activationStateChanged(s);
    // Set by the routing table recovery, kept until the VPN is up again, then used once.
    if (recoverDnsOnActivated && m_state == Activated) {
        recoverDnsOnActivated = false;
        NetworkCtl::recoverDNS();
    }
}

void VpnCtl::deactivate() {
    if (isDeactivatedState(m_state)) {
        setState(initialActivationState());
    } else if (m_state == Activating || m_state == Activated) {
        m_mgmt.vpnStop();
        setState(Deactivating);
    }
}

void VpnCtl::activate(const VpnAuthData& data) {
    if (m_state == Activating || m_state == Activated) {
        return;
    }
    setState(Activating);
    authData = data;
    RoutingTable::instance()->stopWatching();
    startVpn();
}

// Also runs again after another OpenVPN was cleared away. Result 0 goes on to the management
// connection, 2 first ends the process in the way, and other results count as a failed activation.
void VpnCtl::startVpn() {
    NestedLoopGuard busy;
    // A failure of this start reports this start's log: an earlier one's
    // must not stand in for it when the start stops before OpenVPN runs.
    if (paths::dataFolder().isOpen()) {
        paths::dataFolder().remove(QLatin1String(paths::kLogName));
    }
    m_mgmt.stop();
    m_mgmt.setAuth(authData.username, authData.password);
    setState(Activating);
    // Set before the events below are served: a deactivate() among them must wait for the process
    // instead of falling to a resting state at once.
    vpnProcessStarted = true;
    const int result = openvpn_manager::start(authData.host, authData.encrypted);
    QCoreApplication::processEvents();

    // The events just served may have brought a stop, so the process is ended again whatever the
    // start returned.
    if (m_state != Activating) {
        auto* killer = new VpnProcessKiller(true);
        killer->killOpenVpnProcess(kManagementHost, kManagementPort);
        return;
    }
    switch (result) {
    case 0:
        authFailedPending = false;
        m_mgmt.start(kManagementHost, kManagementPort);
        break;
    case 2:
        killAllreadyRunningOpenVpnProcess();
        break;
    default:
        onStartVpnFinish(false);
        break;
    }
}

void VpnCtl::killAllreadyRunningOpenVpnProcess() {
    auto* killer = new VpnProcessKiller(true);
    m_startKiller = killer;
    connect(killer, &VpnProcessKiller::killAttemptFinish, this,
            &VpnCtl::onKillAllreadyRunningOpenVpnProcessFinish);
    killer->killOpenVpnProcess(kManagementHost, kManagementPort);
}

void VpnCtl::onKillAllreadyRunningOpenVpnProcessFinish(bool success) {
    if (success) {
        startVpn();
    } else {
        onStartVpnFinish(false);
    }
}

// Success needs nothing more here. On failure the resting state is announced before the error.
void VpnCtl::onStartVpnFinish(bool success) {
    if (success) {
        return;
    }
    vpnProcessStarted = false;
    setState(initialActivationState());
    emit activationFailed(createErrorInfo(authData.host));
}

// wasActivated tells whether this connection has been up. Connected sets it and returns early; the
// cases that end in a break clear it at the bottom, after Error has read it. Some cases finish as
// another by calling this method again.
void VpnCtl::onVpnState(VpnState v) {
    // Once OpenVPN has been told to stop (or the activation is over), its
    // FATAL or errors are the end of that stop, not a failure of the server.
    const bool active = m_state == Activating || m_state == Activated;
    switch (v) {
    case VpnState::Connecting:
        setState(Activating);
        break;
    case VpnState::Connected:
        setState(Activated);
        wasActivated = true;
        NetworkNotifier::instance()->stopWaitingForInternetConnection();
        return;
    case VpnState::Exited:
        setState(Deactivating);
        break;
    case VpnState::AuthFailed:
        if (!active) {
            qDebug() << "VpnCtl: authentication failure while not active; nothing to ask";
        } else if (authFailedPending) {
            qDebug() << "VpnCtl: authentication failure already reported";
        } else if (NetworkCtl::isInternetConnectionExisted()) {
            // The client is asked once until it answers or the activation stops; without internet
            // the failure is treated as an error.
            authFailedPending = true;
            emit vpnAuthFailed();
        } else {
            onVpnState(VpnState::Error);
        }
        break;
    case VpnState::Error:
        emit forcedActivationFailed(createErrorInfo(authData.host));
        // A connection that had been up is resumed when the internet returns; a failed first
        // attempt is just reported.
        if (wasActivated) {
            NetworkNotifier::instance()->startWaitingForInternetConnection();
        }
        break;
    case VpnState::AuthRejected:
        setState(initialActivationState());
        emit authenticationFailed();
        break;
    case VpnState::Fatal:
        if (!active) {
            qDebug() << "VpnCtl: OpenVPN ended while not active; no re-connection";
        } else if (!NetworkCtl::isInternetConnectionExisted()) {
            qDebug() << "VpnCtl: VPN re-connection: the internet is not vailable so waiting fot "
                        "internet is started instead VPN re-connection";
            NetworkNotifier::instance()->startWaitingForInternetConnection();
        } else {
            onVpnState(VpnState::ConnectedWithErrors);
            return;
        }
        break;
    case VpnState::ConnectedWithErrors:
        if (!active) {
            qDebug() << "VpnCtl: OpenVPN ended while not active; no re-connection";
        } else if (setOtherCloserVpnInstance()) {
            qDebug() << "VpnCtl: VPN re-connection: the next instance is found, connection is "
                        "starting";
            reactivate(kFailoverDelayMs);
        } else {
            qDebug().nospace() << "VpnCtl: VPN re-connection:  attempts to connect to the several "
                                  "VPN servers ("
                               << failedHosts.size() << ") were failed";
            // Comes after the list size is logged, because reaching a resting state empties the
            // list.
            deactivate();
            emit vpnConnectionEpicFail();
        }
        break;
    default:
        return;
    }
    wasActivated = false;
}

// Trying another server takes the path of Fatal, which acts only while the state is active;
// onVpnStopped keeps it so until this answer. A value other than the two named ones counts as an
// error.
void VpnCtl::onVpnAuthFailedAnswer(VpnAuthFailedClientAnswer answer) {
    authFailedPending = false;
    if (answer == AuthFailedAnswerTryAnotherServer) {
        onVpnState(VpnState::Fatal);
    } else if (answer == AuthFailedAnswerStop) {
        setState(initialActivationState());
        emit authenticationFailed();
        wasActivated = false;
    } else {
        onVpnState(VpnState::Error);
    }
}

// Records the current host as failed, then moves authData to the next server. If none is found,
// the host stays as it was but remains in the list. Duplicates are not filtered, so the list
// counts failures.
bool VpnCtl::setOtherCloserVpnInstance() {
    qDebug() << "VpnCtl: VPN re-connection: server " << authData.host << " is not available";
    failedHosts.append(authData.host);
    const VpnServer next = m_serverList.findNextServerForReconnection(failedHosts, currentCluster);
    if (next == VpnServerList::nullServer) {
        qDebug() << "VpnCtl: VPN re-connection: next VPN server was not found";
        return false;
    }
    qDebug() << "VpnCtl: VPN re-connection: next VPN server = " << next.host;
    authData.host = next.host;
    notifyAboutServerChange();
    return true;
}

void VpnCtl::notifyAboutServerChange() {
    emit activatingServerChanged(authData.host);
}

// Runs the failover search without connecting, yet with its side effects: authData.host changes,
// the failed list grows and a server change is announced.
VpnServer VpnCtl::getNextReconnectionServer(const VpnServer& server) {
    authData.host = server.host;
    if (setOtherCloserVpnInstance()) {
        return m_serverList.findByHost(authData.host);
    }
    return VpnServer();
}

void VpnCtl::resetFailedServerList() {
    failedHosts.clear();
    emit restoreSavedClusterAndServer();
}

void VpnCtl::setServersList(const QList<VpnServer>& servers, const QList<VpnCluster>& clusters) {
    m_serverList.set(servers, clusters);
}

void VpnCtl::setCurrentCluster(const QString& name) {
    currentCluster = name;
}

// The timer runs on until a resting state is reached, so ticks during Deactivating report zeros
// instead of asking OpenVPN.
void VpnCtl::updateVpnStatistics() {
    if (m_state == Activated) {
        m_mgmt.getVpnStatistics();
    } else {
        emit vpnStatisticsUpdated(0, 0);
    }
}

// Stops now and starts the timer later, in a resting state. The delay is stored before setState,
// which may reach that state within the call.
void VpnCtl::reactivate(quint64 ms) {
    if (m_state != Activating && m_state != Activated) {
        return;
    }
    qDebug() << "VpnCtl: Reactivate request in " << ms << "ms";
    reactivationDelay = ms;
    m_mgmt.vpnStop();
    setState(Deactivating);
}

// Without the bound a large value would turn negative as an int: 3000000000 would become
// -1294967296, but gives 2147483647 here.
int VpnCtl::timerDelay(quint64 ms) {
    const quint64 largest = quint64(std::numeric_limits<int>::max());
    return int(ms > largest ? largest : ms);
}

// Zero means nothing is pending. The delay is cleared when used, so one request gives one
// activation.
bool VpnCtl::reactivateIfNecessary() {
    if (reactivationDelay == 0) {
        return false;
    }
    qDebug() << "Reactivating on request (delay =" << reactivationDelay << ")";
    QTimer::singleShot(timerDelay(reactivationDelay), this, &VpnCtl::emitRequestActivation);
    reactivationDelay = 0;
    return true;
}

void VpnCtl::emitRequestActivation() {
    emit requestActivation();
}

// The flag is cleared early so that a stop requested below passes through Deactivating to a
// resting state at once. The cause picks the follow-up: a crashed routing table is recovered, a
// missing network is waited for, and otherwise a new activation is requested after 1000 ms.
void VpnCtl::onVpnStopped() {
    m_mgmt.stop();
    vpnProcessStarted = false;
    openvpn_manager::keepLastPid();
    openvpn_manager::removeManagementPassword();
    if (m_state == Activating || m_state == Activated) {
        if (RoutingTable::isRoutingTableCrashed()) {
            onVpnUnexpectedShutdown(false);
        } else if (!NetworkCtl::isConnectionEnabled()) {
            NetworkNotifier::instance()->startWaitingForInternetConnection();
        } else if (!authFailedPending) {
            reactivate(kFailoverDelayMs);
        }
    }
    // While the client still has to answer a login failure the state stays active, or its wish for
    // another server would be ignored.
    if (!authFailedPending) {
        setState(initialActivationState());
    }
}

void VpnCtl::onVpnStarted() {
    if (paths::dataFolder().isOpen()) {
        paths::dataFolder().remove(QLatin1String(paths::kLastPidName));
    }
    qDebug() << "VpnCtl: vpn monitor indicates running while state is" << m_state;
    if (isDeactivatedState(m_state)) {
        qDebug() << "VpnCtl: Closing OpenVPN process by VpnProcessKiller";
        auto* killer = new VpnProcessKiller(true);
        killer->killOpenVpnProcess(kManagementHost, kManagementPort);
    }
}

void VpnCtl::onConnectionToVpnProcessFailed() {
    qDebug() << "VpnCtl: Connection to VPN process failed";
    // An OpenVPN that ended before the monitor saw it run is never reported.
    if (!openvpn_manager::isRunning()) {
        openvpn_manager::removeManagementPassword();
    }
    setState(initialActivationState());
    emit connectionToVpnProcessFailed();
}

// Nothing is done in Deactivating, because the end of that stop reads the network anew. A resting
// state is announced even if unchanged.
void VpnCtl::onLocalConnectionChanged() {
    if (isDeactivatedState(m_state)) {
        const ActivationState initial = initialActivationState();
        qDebug() << "VpnCtl: update initialActivationState() -" << initial;
        setState(initial);
    } else if ((m_state == Activating || m_state == Activated) &&
               !NetworkCtl::isConnectionEnabled()) {
        deactivate();
        NetworkNotifier::instance()->startWaitingForInternetConnection();
    }
}

QString VpnCtl::createErrorInfo(const QString& host) {
    // The end of the log, where openvpn says why it failed; never more.
    QByteArray tail;
    if (paths::dataFolder().isOpen()) {
        paths::dataFolder().readTail(QLatin1String(paths::kLogName), kErrorLogTailBytes, &tail);
    }
    const int firstLineEnd = tail.indexOf('\n');
    // A tail of the full 65536 bytes may begin inside a line, so everything through the first
    // newline goes. A shorter log is complete and stays whole, as does a tail without a newline.
    if (tail.size() >= kErrorLogTailBytes && firstLineEnd >= 0) {
        tail.remove(0, firstLineEnd + 1); // a line cut by the bound
    }
    // Decoding and encoding again replaces invalid bytes, so the Base64 holds valid UTF-8. Without
    // a log nothing follows the marker.
    const QString log = QString::fromUtf8(tail);
    const QString encoded = QString::fromLatin1(log.toUtf8().toBase64());
    qDebug() << "openvpn.log";
    qDebug().noquote() << encoded;
    return host + QStringLiteral(":opnevpn_log:") + encoded;
}

void VpnCtl::onTunelUp(QString expectedRouteGateway) {
    RoutingTable::instance()->startWatching(expectedRouteGateway);
}

void VpnCtl::onTunelDown() {
    RoutingTable::instance()->stopWatching();
}

// With DHCP the lease is renewed and the activation waits for the routes to settle; with a manual
// setup the default route is restored and activation requested at once. Without a usable interface
// or router it falls through to the error, which onVpnStopped switches off.
void VpnCtl::onVpnUnexpectedShutdown(bool allow_emit_error) {
    if (RoutingTable::isRoutingTableCrashed()) {
        qDebug() << "VpnCtl: routing table is crashed";
        qDebug() << "VpnCtl: start recovering routing table and DNS...";
        recoverDnsOnActivated = true;
        qDebug() << "VpnCtl: stop routing table watching...";
        RoutingTable::instance()->stopWatching();
        qDebug() << "VpnCtl: emit VPN deactivation";
        deactivate();

        const QString method = NetworkCtl::getTcpIpConfigMethod();
        if (method == QLatin1String("DHCP") || method == QLatin1String("INFORM")) {
            const QString interface = NetworkCtl::getDefaultNetworkInterface();
            if (!interface.isEmpty()) {
                // The watch begins before the renewal, so that route changes caused by it are
                // seen.
                startWaitingOfDhcpRefreshing();
                NetworkCtl::renewDHCP(interface);
                return;
            }
        } else if (method == QLatin1String("Manual")) {
            const QString router = NetworkCtl::getStaticRouter();
            if (!router.isEmpty()) {
                qDebug() << "VpnCtl: stop routing table watching...";
                RoutingTable::instance()->stopWatching();
                RoutingTable::recoverVpnDefaultRoute(router);
                emit requestActivation();
                return;
            }
        }
    }
    if (allow_emit_error) {
        onVpnState(VpnState::Error);
    }
}

void VpnCtl::startWaitingOfDhcpRefreshing() {
    routeChangedWhileWaiting = false;
    qDebug() << "VpnCtl: start waiting of DHCP refreshing...";
    dhcpWaitTimer.start(kDhcpWaitMs);
    if (routeWatcher) {
        return;
    }
    routeWatcher = new RoutingTableWatchThread();
    connect(routeWatcher, &RoutingTableWatchThread::routeChanged, this,
            &VpnCtl::dhcpRefreshingOnRouteChanged);
    routeWatcher->start();
    qDebug() << "VpnCtl: waiting of DHCP refreshing is started";
}

// Each change restarts the 5000 ms of quiet: changes at 10 s and 12 s lead to the activation
// request at 17 s.
void VpnCtl::dhcpRefreshingOnRouteChanged() {
    dhcpQuietTimer.start(kDhcpQuietMs);
    routeChangedWhileWaiting = true;
    qDebug() << "VpnCtl: routing table is changed during waiting of DHCP refreshing";
}

void VpnCtl::stopRouteWatcher() {
    if (!routeWatcher) {
        return;
    }
    routeWatcher->terminate();
    routeWatcher->deleteLater();
    routeWatcher = nullptr;
}

void VpnCtl::onDhcpRefreshed() {
    dhcpWaitTimer.stop();
    stopRouteWatcher();
    qDebug() << "VpnCtl: waiting of DHCP refreshing is stopped";
    qDebug() << "VpnCtl: start VPN activation...";
    emit requestActivation();
}

// After a route change the quiet timer decides instead: with a change at 58 s this returns at 60 s
// and onDhcpRefreshed follows at 63 s. Without a change, an existing default route is still enough
// to try again.
void VpnCtl::onDhcpNotRefreshed() {
    if (routeChangedWhileWaiting) {
        return;
    }
    stopRouteWatcher();
    qDebug() << "VpnCtl: waiting of DHCP refreshing is stopped";
    qDebug() << "VpnCtl: refreshing of DHCP didn't take place";
    QString gateway;
    if (RoutingTable::FindDefaultRoute(gateway, QString())) {
        qDebug() << "VpnCtl: default route (" << gateway
                 << ") is existed so start VPN activation...";
        emit requestActivation();
    } else {
        qDebug() << "VpnCtl: default route is not existed so show connection error message...";
        onVpnState(VpnState::Error);
    }
}
