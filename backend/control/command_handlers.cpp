/*
 * Maps request names to handlers that check their arguments, call the VPN controller or a static
 * function, and answer on the socket with the tag they were given. Handlers that need the
 * controller skip the call when there is none or when the number of arguments is wrong. They reply
 * on each path all the same, so a reply means that the request was handled, not that it took
 * effect.
 */
#include "command_handlers.h"

#include "BackendService.h"
#include "NetworkCtl.h"
#include "VpnAuthData.h"
#include "VpnCtl.h"
#include "VpnServer.h"

#include <QTcpSocket>

namespace {

void reply(QTcpSocket* socket, const QString& tag, const QStringList& values = {}) {
    BackendService::writeReply(socket, tag, values);
}

// Null when no handshake has succeeded, so each handler tests it before use.
VpnCtl* controller() {
    return BackendService::currentController();
}

void activateWifiAdapter(QTcpSocket* socket, const QStringList&, const QString& tag) {
    NetworkCtl::turnon_wifi();
    reply(socket, tag);
}

void vpnActivate(QTcpSocket* socket, const QStringList& arguments, const QString& tag) {
    if (arguments.size() == 1 && controller()) {
        controller()->activate(vpnAuthDataFromString(arguments.at(0)));
    }
    reply(socket, tag);
}

void vpnActivateOnInternetExisted(QTcpSocket* socket, const QStringList&, const QString& tag) {
    VpnCtl::activateOnInternetExisted();
    reply(socket, tag);
}

void vpnReactivate(QTcpSocket* socket, const QStringList& arguments, const QString& tag) {
    if (arguments.size() == 1 && controller()) {
        bool ok = false;
        // Text that is no unsigned number, such as "abc" or "-5", counts as a delay of 0.
        quint64 delay = arguments.at(0).toULongLong(&ok, 10);
        controller()->reactivate(ok ? delay : 0);
    }
    reply(socket, tag);
}

void resetReconnectionLogic(QTcpSocket* socket, const QStringList&, const QString& tag) {
    if (controller()) {
        controller()->resetFailedServerList();
    }
    reply(socket, tag);
}

void getNextReconnectionServer(QTcpSocket* socket, const QStringList& arguments,
                               const QString& tag) {
    // Stays a default server when the request cannot be served, so the reply carries exactly one
    // value in either case.
    VpnServer next;
    if (arguments.size() == 1 && controller()) {
        next = controller()->getNextReconnectionServer(VpnServer::fromString(arguments.at(0)));
    }
    reply(socket, tag, {next.toString()});
}

void onVpnAuthFailedAnswer(QTcpSocket* socket, const QStringList& arguments, const QString& tag) {
    if (arguments.size() == 1 && controller()) {
        bool ok = false;
        const int answer = arguments.at(0).toInt(&ok, 10);
        // An answer that is not a number is passed on as the enumerator with value 0.
        controller()->onVpnAuthFailedAnswer(VpnAuthFailedClientAnswer(ok ? answer : 0));
    }
    reply(socket, tag);
}

void setServersList(QTcpSocket* socket, const QStringList& arguments, const QString& tag) {
    if (arguments.size() == 2 && controller()) {
        // The first argument holds the servers, the second the clusters. Both lists are built in
        // full before one call hands them over together; an empty argument gives an empty list.
        QList<VpnServer> servers;
        for (const QString& piece : splitListText(arguments.at(0))) {
            servers.append(VpnServer::fromString(piece));
        }
        QList<VpnCluster> clusters;
        for (const QString& piece : splitListText(arguments.at(1))) {
            clusters.append(VpnCluster::fromString(piece));
        }
        controller()->setServersList(servers, clusters);
    }
    reply(socket, tag);
}

void initialActivationState(QTcpSocket* socket, const QStringList&, const QString& tag) {
    // The state travels as the decimal number of its enumerator, so renumbering ActivationState
    // changes what the client reads. The call is static and works without a controller.
    reply(socket, tag, {QString::number(int(VpnCtl::initialActivationState()))});
}

void setCurrentCluster(QTcpSocket* socket, const QStringList& arguments, const QString& tag) {
    if (arguments.size() == 1 && controller()) {
        controller()->setCurrentCluster(arguments.at(0));
    }
    reply(socket, tag);
}

void vpnDeactivate(QTcpSocket* socket, const QStringList&, const QString& tag) {
    if (controller()) {
        controller()->deactivate();
    }
    reply(socket, tag);
}

// The reply only acknowledges the request and carries no figures.
void updateVpnStatistics(QTcpSocket* socket, const QStringList&, const QString& tag) {
    if (controller()) {
        controller()->updateVpnStatistics();
    }
    reply(socket, tag);
}

} // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. Names match exactly, including case, and a new command needs an entry here to be
// found.
const QHash<QString, CommandHandler>& commandHandlers() {
    static const QHash<QString, CommandHandler> table = {
        {QStringLiteral("ZMR_ACTIVATE_WIFI_ADAPTER"), activateWifiAdapter},
        {QStringLiteral("ZMR_VPN_ACTIVATE"), vpnActivate},
        {QStringLiteral("ZMR_VPN_ACTIVATE_ON_INTERNET_EXISTED"), vpnActivateOnInternetExisted},
        {QStringLiteral("ZMR_VPN_REACTIVATE"), vpnReactivate},
        {QStringLiteral("ZMR_RESET_RECONNECTION_LOGIC"), resetReconnectionLogic},
        {QStringLiteral("ZMR_GET_NEXT_RECONNECTION_SERVER"), getNextReconnectionServer},
        {QStringLiteral("ZMR_ON_VPN_AUTH_FAILED_ANSWER"), onVpnAuthFailedAnswer},
        {QStringLiteral("ZMR_SET_SERVERS_LIST"), setServersList},
        {QStringLiteral("ZMR_INITIAL_ACTIVATION_STATE"), initialActivationState},
        {QStringLiteral("ZMR_SET_CURRENT_CLUSTER"), setCurrentCluster},
        {QStringLiteral("ZMR_VPN_DEACTIVATE"), vpnDeactivate},
        {QStringLiteral("ZMR_UPDATE_VPN_STATISTICS"), updateVpnStatistics},
    };
    return table;
}

// Empty pieces are dropped, so a trailing separator adds no blank entry: "a<<<>>>b<<<>>>" gives
// "a" and "b".
QStringList splitListText(const QString& text) {
    return text.split(QStringLiteral("<<<>>>"), Qt::SkipEmptyParts, Qt::CaseSensitive);
}
