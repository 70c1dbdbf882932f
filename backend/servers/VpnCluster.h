#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// A named group of servers of one country; travels in the control protocol
// as a one-line XML text.
struct VpnCluster {
    QString name;
    QString description;
    QString country;
    QStringList servers; // server names, in the control client's order

    QString toString() const;
    static VpnCluster fromString(const QString& text);

    bool operator==(const VpnCluster& other) const;
    bool operator!=(const VpnCluster& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(VpnCluster)
Q_DECLARE_METATYPE(QList<VpnCluster>)

// The cluster list as XML (names, descriptions and countries only).
QString clusterListToString(const QList<VpnCluster>& clusters);
