#pragma once

#include <QString>
#include <QStringList>

// A request matched against the client's routes. The name doubles as the
// fault operation and as what the log shows instead of the path.
struct ProviderRoute {
    QString name;       // empty: no route
    QStringList params; // the variable path segments, percent-decoded
    QString query;      // the raw query text

    bool isValid() const { return !name.isEmpty(); }
};

// Splits the raw request target into path segments, decodes each one on its
// own (so an encoded "/" stays inside its segment) and finds the route.
ProviderRoute matchProviderRoute(const QString& method, const QByteArray& target);
