/*
 * Answers which country an address belongs to by walking a short list of subnets in the order they
 * were added, so an earlier entry wins over a later overlapping one.
 */
#include "IpCountryTable.h"

const IpCountry IpCountryTable::Unknown{QStringLiteral("ZZ"), QStringLiteral("Unknown")};
const IpCountry IpCountryTable::Home{QStringLiteral("CH"), QStringLiteral("Switzerland")};

IpCountryTable IpCountryTable::standard(const ProviderData& data) {
    IpCountryTable table;
    table.add(QStringLiteral("127.0.0.0"), 8, Home);
    table.add(QStringLiteral("::1"), 128, Home);
    for (const ProviderCountry& country : data.countries()) {
        if (country.id >= 1 && country.id <= 254 && !country.countryIso.isEmpty())
            table.add(QStringLiteral("10.8.%1.0").arg(country.id), 24,
                      IpCountry{country.countryIso, country.countryName});
    }
    return table;
}

void IpCountryTable::add(const QString& network, int prefixLength, const IpCountry& country) {
    entries_.append(Entry{QHostAddress(network), prefixLength, country});
}

IpCountry IpCountryTable::lookup(const QString& address) const {
    QHostAddress host(address);
    bool mapped = false;
    const quint32 v4 = host.toIPv4Address(&mapped);
    if (mapped)
        host = QHostAddress(v4);
    if (host.isNull())
        return Unknown;
    for (const Entry& entry : entries_) {
        if (host.isInSubnet(entry.network, entry.prefixLength))
            return entry.country;
    }
    return Unknown;
}
