// The client's URLs as the server matches them.
#include "ProviderRoute.h"

#include <QTest>

// Checks how a method and a request target are matched to a named operation and its path
// parameters. Each row gives both inputs with the expected name and parameters; an empty name
// means that nothing matches. The rows pin down the rules of the match: exact method, case and
// number of segments, a query that stays out of the parameters, and empty segments that keep their
// place.
class ProviderRouteTest : public QObject {
    Q_OBJECT

private slots:
    void test_match_data();
    void test_match();
};

void ProviderRouteTest::test_match_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("params");

    QTest::newRow("label settings")
        << "GET" << QByteArray("/api1/Configuration/labelsettings/20017/en/D/2.1")
        << "labelsettings" << QStringList{"20017", "en", "D", "2.1"};
    QTest::newRow("account creation")
        << "GET"
        << QByteArray("/api1/vpnapi/create/20017/K/D?deviceType=2&keyFromStore=false&engine=1")
        << "create" << QStringList{"20017", "K", "D"};
    // The double slash holds an empty segment, which must stay as an empty parameter. Dropping it
    // would move D into the place of the key and leave the path one segment short.
    QTest::newRow("account creation, empty key")
        << "GET" << QByteArray("/api1/vpnapi/create/20017//D") << "create"
        << QStringList{"20017", "", "D"};
    // The path ends in two slashes, so both key and device are empty: 20017, then two empty texts.
    QTest::newRow("account creation, empty key and device")
        << "GET" << QByteArray("/api1/vpnapi/create/20017//?engine=1") << "create"
        << QStringList{"20017", "", ""};
    // The path must be split before it is decoded. Decoding first would turn a%2Fb%20c into a/b c
    // and split it in two.
    QTest::newRow("encoded slash stays in its segment")
        << "GET" << QByteArray("/api1/vpnapi/create/20017/a%2Fb%20c/D") << "create"
        << QStringList{"20017", "a/b c", "D"};
    QTest::newRow("install event")
        << "POST" << QByteArray("/Configuration/installstats") << "installstats" << QStringList{};
    // The method is part of the match: the path of the row above finds nothing with GET.
    QTest::newRow("install event as GET")
        << "GET" << QByteArray("/Configuration/installstats") << "" << QStringList{};
    QTest::newRow("ip to country")
        << "GET" << QByteArray("/api1/helper/iptocountry") << "iptocountry" << QStringList{};
    QTest::newRow("server list") << "GET"
                                 << QByteArray(
                                        "/api1/vpnapi/serverlist/20017/KEY/D/2.1?deviceType=2")
                                 << "serverlist" << QStringList{"20017", "KEY", "D", "2.1"};
    QTest::newRow("country configuration")
        << "GET" << QByteArray("/api1/vpnapi/serverovpn/20017/KEY/D/2.1/17?deviceType=2")
        << "serverovpn" << QStringList{"20017", "KEY", "D", "2.1", "17"};
    QTest::newRow("latest") << "GET" << QByteArray("/update/latest") << "latest" << QStringList{};
    QTest::newRow("package") << "GET" << QByteArray("/update/VPNbyCalvenor.deb") << "package"
                             << QStringList{};
    // The longer name must reach its own operation and not be taken for the package.
    QTest::newRow("signature") << "GET" << QByteArray("/update/VPNbyCalvenor.deb.sig")
                               << "signature" << QStringList{};
    QTest::newRow("probe") << "GET" << QByteArray("/") << "probe" << QStringList{};
    // A host URL ending in a slash, joined to a path that starts with one, gives a doubled slash.
    // At the start it is ignored, unlike the empty segment inside the create path.
    QTest::newRow("host URL with a trailing slash")
        << "GET" << QByteArray("//api1/helper/iptocountry") << "iptocountry" << QStringList{};
    QTest::newRow("fault control")
        << "DELETE" << QByteArray("/_test/faults?op=create") << "test-faults" << QStringList{};
    QTest::newRow("one segment too many")
        << "GET" << QByteArray("/api1/Configuration/labelsettings/20017/en/D/2.1/x") << ""
        << QStringList{};
    QTest::newRow("one segment short")
        << "GET" << QByteArray("/api1/vpnapi/create/20017/K") << "" << QStringList{};
    QTest::newRow("case matters") << "GET" << QByteArray("/API1/helper/iptocountry") << ""
                                  << QStringList{};
    // A target without a leading slash must give no match.
    QTest::newRow("not a path") << "GET" << QByteArray("*") << "" << QStringList{};
}

void ProviderRouteTest::test_match() {
    QFETCH(QString, method);
    QFETCH(QByteArray, target);
    QFETCH(QString, name);
    QFETCH(QStringList, params);

    const ProviderRoute route = matchProviderRoute(method, target);
    QCOMPARE(route.name, name);
    // isValid() has to agree with the name: true for a match, false when the name is empty.
    QCOMPARE(route.isValid(), !name.isEmpty());
    QCOMPARE(route.params, params);
}

QTEST_GUILESS_MAIN(ProviderRouteTest)
#include "tst_ProviderRoute.moc"
