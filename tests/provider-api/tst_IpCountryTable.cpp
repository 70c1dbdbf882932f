// The ip-to-country table of provider-api: loopback, the demo's tunnel networks
// and addresses it does not know.
#include "IpCountryTable.h"

#include <QTest>

// Checks how an address text is turned into a country code and name. Each row of
// test_lookup_data() holds an address and the expected pair; test_lookup() then builds a new table
// from the demo countries and looks up that one address, so no row depends on another.
class IpCountryTableTest : public QObject {
    Q_OBJECT

private slots:
    void test_lookup_data();
    void test_lookup();
};

void IpCountryTableTest::test_lookup_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");

    QTest::newRow("loopback") << "127.0.0.1"
                              << "CH"
                              << "Switzerland";
    QTest::newRow("other loopback") << "127.3.2.1"
                                    << "CH"
                                    << "Switzerland";
    QTest::newRow("IPv6 loopback") << "::1"
                                   << "CH"
                                   << "Switzerland";
    QTest::newRow("IPv4-mapped loopback") << "::ffff:127.0.0.1"
                                          << "CH"
                                          << "Switzerland";
    QTest::newRow("tunnel of country 1") << "10.8.1.6"
                                         << "DE"
                                         << "Germany";
    QTest::newRow("tunnel of country 3") << "10.8.3.200"
                                         << "JP"
                                         << "Japan";
    QTest::newRow("tunnel of country 6, mapped") << "::ffff:10.8.6.2"
                                                 << "AU"
                                                 << "Australia";
    // Id 0 names no country, and neither does 7 in the next row, so both fall back to ZZ instead
    // of a neighbouring entry.
    QTest::newRow("tunnel of no country") << "10.8.0.2"
                                          << "ZZ"
                                          << "Unknown";
    QTest::newRow("tunnel of an id beyond the list") << "10.8.7.2"
                                                     << "ZZ"
                                                     << "Unknown";
    QTest::newRow("public address") << "203.0.113.9"
                                    << "ZZ"
                                    << "Unknown";
    QTest::newRow("not an address") << "localhost"
                                    << "ZZ"
                                    << "Unknown";
    QTest::newRow("empty") << ""
                           << "ZZ"
                           << "Unknown";
}

void IpCountryTableTest::test_lookup() {
    QFETCH(QString, address);
    QFETCH(QString, code);
    QFETCH(QString, name);
    // The expected codes come from the demo set: changing its countries 1, 3 or 6 means changing
    // the rows above.
    const IpCountryTable table = IpCountryTable::standard(ProviderData::demo());
    const IpCountry country = table.lookup(address);
    QCOMPARE(country.code, code);
    QCOMPARE(country.name, name);
}

// A lookup needs no event loop, so no application object is created.
QTEST_APPLESS_MAIN(IpCountryTableTest)
#include "tst_IpCountryTable.moc"
