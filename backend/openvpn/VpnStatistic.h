#pragma once

#include <QMetaType>
#include <QtGlobal>

// OpenVPN's traffic counters on the connection to the VPN server.
struct VpnStatistic {
    quint64 bytesRead = 0;
    quint64 bytesWritten = 0;
};

Q_DECLARE_METATYPE(VpnStatistic)
