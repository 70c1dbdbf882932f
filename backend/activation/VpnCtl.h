#pragma once

#include "ActivationState.h"
#include "VpnAuthData.h"
#include "VpnMgmt.h"
#include "VpnMonitor.h"
#include "VpnServerListBackend.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class RoutingTableWatchThread;
class VpnProcessKiller;

// How the control client goes on after an authentication failure.
enum VpnAuthFailedClientAnswer {
    AuthFailedAnswerStop = 1,
    AuthFailedAnswerTryAnotherServer = 2,
};

// The VPN activation state machine: starts and stops OpenVPN, follows the
// management client's verdicts, fails over to other servers and recovers the
// network after a drop. It never activates on its own: it asks the control
// client, which answers with a new activation.
class VpnCtl : public QObject {
    Q_OBJECT
public:
    explicit VpnCtl(QObject* parent = nullptr);
    ~VpnCtl() override;

    static constexpr quint16 kManagementPort = 10011;
    static constexpr int kStatisticsIntervalMs = 2000;
    static constexpr int kFailoverDelayMs = 1000;
    static constexpr int kDhcpQuietMs = 5000;
    static constexpr int kDhcpWaitMs = 60000;

    void activate(const VpnAuthData& data);
    void reactivate(quint64 ms);
    void onVpnAuthFailedAnswer(VpnAuthFailedClientAnswer answer);
    VpnServer getNextReconnectionServer(const VpnServer& server);
    void resetFailedServerList();
    void setServersList(const QList<VpnServer>& servers, const QList<VpnCluster>& clusters);
    void setCurrentCluster(const QString& name);

    static ActivationState initialActivationState();
    static void activateOnInternetExisted();
    static bool isDeactivatedState(ActivationState state);
    bool isDeactivated() const;
    bool isActivated() const;
    bool isDeactivating() const;
    bool isActivating() const;
    ActivationState state() const { return m_state; }

    // The error information of the failure events: the host, ":opnevpn_log:"
    // and the last kErrorLogTailBytes of OpenVPN's log in Base64.
    static QString createErrorInfo(const QString& host);
    static constexpr qint64 kErrorLogTailBytes = 64 * 1024;

    // A reactivation delay as a single-shot timer can hold it.
    static int timerDelay(quint64 ms);

signals:
    void requestActivation();
    void requestActivationBecauseInternetRestored();
    void activationFailed(QString host);
    void forcedActivationFailed(QString host);
    void vpnConnectionEpicFail();
    void authenticationFailed();
    void connectionToVpnProcessFailed();
    void vpnAuthFailed();
    void activationStateChanged(ActivationState state);
    void activatingServerChanged(QString server);
    void vpnStatisticsUpdated(quint64 read_bytes, quint64 write_bytes);
    void restoreSavedClusterAndServer();

public slots:
    void deactivate();
    void updateVpnStatistics();

private slots:
    void notifyAboutServerChange();
    void startVpn();
    void onVpnState(VpnState state);
    void onVpnStopped();
    void onVpnStarted();
    void onConnectionToVpnProcessFailed();
    void onLocalConnectionChanged();
    void emitRequestActivation();
    void onStartVpnFinish(bool success);
    void onKillAllreadyRunningOpenVpnProcessFinish(bool success);

    void onTunelUp(QString expectedRouteGateway);
    void onTunelDown();
    void onVpnUnexpectedShutdown(bool allow_emit_error = true);
    void startWaitingOfDhcpRefreshing();
    void dhcpRefreshingOnRouteChanged();
    void onDhcpRefreshed();
    void onDhcpNotRefreshed();

private:
    void connectSignals();
    void setState(ActivationState state);
    bool reactivateIfNecessary();
    bool setOtherCloserVpnInstance();
    void killAllreadyRunningOpenVpnProcess();
    // At release: makes sure the OpenVPN this controller started ends.
    void endOpenVpnLeftBehind();
    void stopRouteWatcher();

    VpnMonitor m_monitor;
    VpnMgmt m_mgmt;
    VpnAuthData authData;
    VpnServerListBackend m_serverList;
    QString currentCluster;
    QStringList failedHosts;
    QTimer statisticsTimer;
    ActivationState m_state;
    bool vpnProcessStarted = false;
    bool authFailedPending = false;
    quint64 reactivationDelay = 0;
    bool wasActivated = false;

    bool recoverDnsOnActivated = false;
    QTimer dhcpQuietTimer;
    QTimer dhcpWaitTimer;
    RoutingTableWatchThread* routeWatcher = nullptr;
    bool routeChangedWhileWaiting = false;
    // The killer that clears the way for a start and reports back here.
    QPointer<VpnProcessKiller> m_startKiller;
};
