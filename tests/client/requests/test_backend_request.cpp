/*
 * Checks how BackendRequest puts URLs together from host, path, segments and query, which defaults
 * its requests carry and how it parses response bodies. No network is used. URLs are compared in
 * fully encoded form, so a byte that is escaped wrongly shows up. The parsing test passes one
 * Error object through all its calls, so it also checks that a success clears what an earlier
 * failure left behind.
 */
#include "BackendRequest.h"

#include <QtTest>

using platform::Error;

class TestBackendRequest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void url_data();
    void url();
    void valuesNeverChangeThePathOrQuery_data();
    void valuesNeverChangeThePathOrQuery();
    void requestConventions();
    void deserializeError();
};

namespace {
const QString Host = QStringLiteral("https://api.example.test");
const QString Labels = QStringLiteral("/api1/Configuration/labelsettings");
const QString Create = QStringLiteral("/api1/vpnapi/create");
// The order counts, since the expected URLs below list the items in just this order.
const BackendRequest::QueryItems CreateQuery = {
    {"deviceType", "2"}, {"keyFromStore", "false"}, {"engine", "1"}};
} // namespace

void TestBackendRequest::url_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("segments");
    QTest::addColumn<BackendRequest::QueryItems>("query");
    QTest::addColumn<QString>("expected");

    const BackendRequest::QueryItems none;
    QTest::newRow("label settings: language before device")
        << Host << Labels << QStringList{"20017", "en", "D", "2.1"} << none
        << Host + "/api1/Configuration/labelsettings/20017/en/D/2.1";
    QTest::newRow("account creation")
        << Host << Create << QStringList{"20017", "K", "D"} << CreateQuery
        << Host + "/api1/vpnapi/create/20017/K/D?deviceType=2&keyFromStore=false&engine=1";
    // An empty segment keeps its slashes, hence "//D". If it were dropped, the device would move
    // into the key's place.
    QTest::newRow("no account key: empty segment")
        << Host << Create << QStringList{"20017", QString(), "D"} << CreateQuery
        << Host + "/api1/vpnapi/create/20017//D?deviceType=2&keyFromStore=false&engine=1";
    QTest::newRow("no device: empty last segment")
        << Host << Create << QStringList{"20017", "K", QString()} << CreateQuery
        << Host + "/api1/vpnapi/create/20017/K/?deviceType=2&keyFromStore=false&engine=1";
    // A path in the host part is kept, and the request path is added after it.
    QTest::newRow("host with port and path")
        << "https://127.0.0.1:8443/base" << Labels << QStringList{"1", "de", "x", "2"} << none
        << "https://127.0.0.1:8443/base/api1/Configuration/labelsettings/1/de/x/2";
    QTest::newRow("install event: no segments")
        << Host << "/Configuration/installstats" << QStringList{} << none
        << Host + "/Configuration/installstats";
    // "Ä" is the two bytes C3 84 in UTF-8, and each is escaped by itself.
    QTest::newRow("unicode") << Host << Labels << QStringList{"1", "zh-Hans", "Ä", "2"} << none
                             << Host + "/api1/Configuration/labelsettings/1/zh-Hans/%C3%84/2";
    // QUrl counts a relative URL as valid, so the isValid() check in url() holds for this row too.
    QTest::newRow("no host: not an absolute URL")
        << QString() << Labels << QStringList{"1", "en", "D", "2"} << none
        << "/api1/Configuration/labelsettings/1/en/D/2";
}

void TestBackendRequest::url() {
    QFETCH(QString, host);
    QFETCH(QString, path);
    QFETCH(QStringList, segments);
    QFETCH(BackendRequest::QueryItems, query);
    QFETCH(QString, expected);
    const QUrl url = BackendRequest::url(host, path, segments, query);
    QVERIFY(url.isValid());
    // The default form of toString() decodes some escapes for display and could hide a difference.
    QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
}

void TestBackendRequest::valuesNeverChangeThePathOrQuery_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("encoded"); // empty: the URL is refused

    // An unescaped slash would split the key in two and push the device one segment further.
    QTest::newRow("slash") << "a/b"
                           << "a%2Fb";
    QTest::newRow("two slashes") << "/../x/"
                                 << "%2F..%2Fx%2F";
    QTest::newRow("question mark") << "k?deviceType=9"
                                   << "k%3FdeviceType%3D9";
    QTest::newRow("ampersand") << "k&engine=2"
                               << "k%26engine%3D2";
    QTest::newRow("hash") << "k#frag"
                          << "k%23frag";
    QTest::newRow("blanks") << " a b "
                            << "%20a%20b%20";
    // The percent sign itself becomes "%25", so "%2F" travels as "%252F". Decoding it once gives
    // back the three characters typed, not a slash.
    QTest::newRow("percent sign") << "%2F%41"
                                  << "%252F%2541";
    QTest::newRow("semicolon and plus") << "a;b+c"
                                        << "a%3Bb%2Bc";
    // Carriage return and line feed turn into "%0D%0A", so the value can't start a header line of
    // its own.
    QTest::newRow("new line") << "a\r\nHost: x"
                              << "a%0D%0AHost%3A%20x";
    // Escaping doesn't help with dot segments, because "%2E%2E" still means ".." once a URL is
    // normalized. The whole URL is refused instead.
    QTest::newRow("dot dot") << ".."
                             << "";
    QTest::newRow("dot") << "."
                         << "";
    // Only one and two dots have a special meaning in a path. Three are an ordinary name and pass
    // unchanged.
    QTest::newRow("three dots") << "..."
                                << "...";
}

void TestBackendRequest::valuesNeverChangeThePathOrQuery() {
    QFETCH(QString, key);
    QFETCH(QString, encoded);
    // The key stands between two fixed segments with a query after them, so a value that breaks
    // out of its place disturbs what follows.
    const QUrl url = BackendRequest::url(Host, Create, {"20017", key, "D"}, CreateQuery);
    if (encoded.isEmpty()) {
        QVERIFY(!url.isValid());
        return;
    }
    QCOMPARE(url.toString(QUrl::FullyEncoded), Host + "/api1/vpnapi/create/20017/" + encoded +
                                                   "/D?deviceType=2&keyFromStore=false&engine=1");
    // The leading slash gives an empty first part, then come api1, vpnapi, create, 20017, the key
    // and D: seven. An escaped slash in the key doesn't add to them.
    QCOMPARE(url.path(QUrl::FullyEncoded).split('/').size(), 7);
    // Just the items of CreateQuery, even when the key holds "?" or "&".
    QCOMPARE(QUrlQuery(url).queryItems().size(), 3);
    QVERIFY(!url.hasFragment());
}

void TestBackendRequest::requestConventions() {
    const QUrl url(Host);
    const platform::URLRequest request = BackendRequest::request(url, 1);
    // Only the URL and the cache policy are given; the values checked after these two are what a
    // request has without further settings.
    QCOMPARE(request.url(), url);
    QCOMPARE(request.cachePolicy(), 1);
    QCOMPARE(request.timeoutInterval(), 60.0);
    QCOMPARE(request.httpMethod(), QByteArray("GET"));
    QVERIFY(request.httpBody().isEmpty());
    QVERIFY(request.allHTTPHeaderFields().isEmpty());
}

void TestBackendRequest::deserializeError() {
    Error error;
    QVERIFY(BackendRequest::parseObject(R"({"a":1})", "labelsettings", &error).isObject());
    QVERIFY(error.isNull());

    // A bare string is turned down by the parser itself, so the error carries the parser's own as
    // its underlying error.
    QVERIFY(BackendRequest::parseObject(R"("bare")", "labelsettings", &error).isNull());
    QCOMPARE(error.domain(), QStringLiteral("vaz.urozereder.udu.vav.identity.error"));
    QCOMPARE(error.code(), -1);
    QCOMPARE(error.localizedDescription(),
             QStringLiteral("Deserialize response body failed for request 'labelsettings'."));
    QCOMPARE(error.underlyingError().code(), 3840);

    // The wrong top-level type parses: no parser error to carry.
    QVERIFY(BackendRequest::parseObject("[1]", "install-event", &error).isNull());
    QCOMPARE(error.code(), -1);
    QVERIFY(error.underlyingError().isNull());
    QVERIFY(!error.userInfo().contains(QStringLiteral("NSUnderlyingError")));

    // error still holds the failure from the calls above, so the null check after this line proves
    // that a success resets it.
    QVERIFY(BackendRequest::parseArray("[1]", "serverlist", &error).isArray());
    QVERIFY(error.isNull());
    QVERIFY(BackendRequest::parseArray("{}", "serverlist", &error).isNull());
    QCOMPARE(error.localizedDescription(),
             QStringLiteral("Deserialize response body failed for request 'serverlist'."));
}

// No application object is created. A test added here that needs an event loop would need another
// main macro.
QTEST_APPLESS_MAIN(TestBackendRequest)
#include "test_backend_request.moc"
