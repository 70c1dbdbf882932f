#pragma once

#include <QHostAddress>
#include <QString>
#include <QVector>

#include "ProviderData.h"

// Where an address is, as the ip-to-country route answers it.
struct IpCountry {
    QString code; // ISO code
    QString name;
};

// The ip-to-country answers: a table of networks of its own, no outside
// database. The standard table places loopback (the tests and the local demo)
// in Switzerland and the tunnel network 10.8.N.0/24 in the country whose id is
// N, so a client that reaches the backend through a demo server's tunnel is
// placed in that server's country. Anything else is "ZZ" "Unknown".
class IpCountryTable {
public:
    static const IpCountry Unknown;
    static const IpCountry Home;

    static IpCountryTable standard(const ProviderData& data);

    void add(const QString& network, int prefixLength, const IpCountry& country);
    // The first matching network's country; an IPv4 address written as an
    // IPv6-mapped one counts as the IPv4 address.
    IpCountry lookup(const QString& address) const;

private:
    struct Entry {
        QHostAddress network;
        int prefixLength = 0;
        IpCountry country;
    };
    QVector<Entry> entries_;
};
