#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One VPN server of the control client's list; travels in the control
// protocol as a one-line XML text.
struct VpnServer {
    QString name;
    QString host;
    QString city;
    QString country;
    QString state;

    QString toString() const;
    static VpnServer fromString(const QString& text);

    bool operator==(const VpnServer& other) const;
    bool operator!=(const VpnServer& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(VpnServer)
Q_DECLARE_METATYPE(QList<VpnServer>)
