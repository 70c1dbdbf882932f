#pragma once

#include <QByteArray>
#include <QString>

// What "iw" prints about a Wi-Fi interface, read by plain functions.
namespace platform::linuxnet {

struct IwLink {
    bool connected = false;
    QString bssid; // lower case
    QString ssid;
};

// "iw dev IF link".
IwLink parseIwLink(const QByteArray& output);

// The number of networks ("BSS" blocks) in "iw dev IF scan [dump]".
int countIwScanNetworks(const QByteArray& output);

// The security of the network with the bssid in "iw dev IF scan dump", as
// CoreWLAN numbers it: 0 none, 1 WEP, 2 WPA Personal, 3 WPA Personal Mixed,
// 4 WPA2 Personal, 7 WPA Enterprise, 8 WPA Enterprise Mixed, 9 WPA2
// Enterprise; -1 when the scan does not hold that network.
int iwSecurityOf(const QByteArray& scanOutput, const QString& bssid);

// iw writes bytes outside printable ASCII as "\xNN".
QString decodeIwText(const QByteArray& text);

} // namespace platform::linuxnet
