#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "LinuxIp.h"

class QSocketNotifier;

namespace platform::linuxnet {

// One change that the kernel announced on its routing socket.
struct NetlinkEvent {
    enum Kind { Link, Address, Route, Lost };
    Kind kind = Lost;
    bool added = false; // a new or changed object; false: deleted
    int interfaceIndex = 0;
    bool isDefaultRoute = false; // an IPv4 unicast default route of the main table
    QString gateway;

    // A text for the log, "RTM_NEWROUTE default via 10.0.0.1 dev #2".
    QString describe() const;
};

// The changes in one datagram from the routing socket; parts that do not
// hold together are left out.
QList<NetlinkEvent> parseNetlinkEvents(const QByteArray& datagram);

// One datagram of the kernel's answer to a dump of the IPv4 routes: the
// routes of the main table are appended (their dev is "#INDEX" for the
// caller to name); true once the answer's end or an error was read.
bool parseRouteDump(const QByteArray& datagram, QList<IpRoute>* routes);

// The IPv4 routes of the main table, asked from the kernel directly; false
// when it does not answer within timeoutMs.
bool dumpRoutes(QList<IpRoute>* routes, int timeoutMs);

// The kernel's notices of link, address and route changes, read on the
// thread that starts it.
class NetlinkMonitor : public QObject {
    Q_OBJECT
public:
    // The groups of changes: sums of kLinks, kAddresses, kRoutes.
    static constexpr unsigned kLinks = 1;        // RTMGRP_LINK
    static constexpr unsigned kAddresses = 0x10; // RTMGRP_IPV4_IFADDR
    static constexpr unsigned kRoutes = 0x40;    // RTMGRP_IPV4_ROUTE

    explicit NetlinkMonitor(unsigned groups, QObject* parent = nullptr);
    ~NetlinkMonitor() override;

    // False when the socket cannot be opened; then no notice comes.
    bool start();
    void stop();
    bool isRunning() const { return fd_ >= 0; }
    // The socket's port id, for the log.
    quint32 portId() const { return portId_; }
    // Reads the notices the kernel has queued, now rather than from the
    // event loop; changed() tells of them as usual.
    void readPending();

signals:
    // Lost notices (the socket ran over) come as one event of kind Lost.
    void changed(const QList<platform::linuxnet::NetlinkEvent>& events);

private:
    const unsigned groups_;
    int fd_ = -1;
    quint32 portId_ = 0;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace platform::linuxnet
