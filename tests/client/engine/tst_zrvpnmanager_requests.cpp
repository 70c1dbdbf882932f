/*
 * Sends the engine's two requests to a local provider process and checks the answers, the
 * notifications and the address that was asked. Provider, bundle and observers are set up once for
 * the class, in that order, since the bundle needs the provider's address. A case that wants a
 * spoiled answer calls setFault before its request, and cleanup takes the fault away again.
 * loadCountries and loadConfig turn the engine's callbacks into plain return values by running the
 * event loop for up to 20 seconds; the done flag tells an answer from a timeout.
 */
#include "AppStorageManager.h"
#include "EngineFixture.h"
#include "ErrorZRIdentity.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "URLSession.h"
#include "ZRVPNManager.h"

#include <QtTest>

using namespace enginetest;

// The server list and per-country configuration requests against provider-api
// over HTTPS, with its faults for the answers the backend can spoil.
class TestZRVPNManagerRequests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void serverListLoadsAndNotifies();
    void serverListFailures_data();
    void serverListFailures();
    void twoServerListsInFlight();
    void countryConfig();
    void countryConfigFailures_data();
    void countryConfigFailures();
    void countryConfigUrl_data();
    void countryConfigUrl();

private:
    // A copy of what the observer received. The thread is noted at delivery, because it cannot be
    // found out afterwards.
    struct Posted {
        QString name;
        QVariantMap userInfo;
        bool onMainThread = false;
    };
    // With done still false the other members are just defaults: a null error then does not mean
    // success, so callers check done first.
    struct CountriesAnswer {
        bool done = false;
        ZRVPNCountryList countries;
        platform::Error error;
        bool onMainThread = false;
    };
    CountriesAnswer loadCountries();

    // Declared before the provider that works in it. Members are destroyed in reverse order, so
    // the directory outlives the provider.
    QTemporaryDir m_work;
    ProviderApi m_provider;
    QScopedPointer<TestBundle> m_bundle;
    QList<Posted> m_posted;
    QList<platform::NotificationCenter::Token> m_tokens;
    QObject m_context;
};

// The second entry holds the awkward values: its id is 2^32 + 5, which would shrink to 5 in 32
// bits, its name has a slash, it is not enabled and it has no serverAddress.
static const char kData[] = R"([
  {"id": 17, "countryNumeric": 276, "continent": "Europe", "countryIso": "DE",
   "countryName": "Germany", "enabled": true, "isDefault": true, "serverAddress": "10.0.0.17",
   "endpoint": {"host": "127.0.0.1", "port": 21194, "proto": "udp"}},
  {"id": 4294967301, "countryNumeric": 250, "continent": "Europe", "countryIso": "FR",
   "countryName": "France/Monaco", "enabled": false, "isDefault": false,
   "endpoint": {"host": "127.0.0.1", "port": 21195, "proto": "tcp"}}
])";

void TestZRVPNManagerRequests::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    QVERIFY2(m_provider.startWithTestPki(m_work.path(), kData, {QStringLiteral("--test-control")}),
             m_provider.errorOutput().constData());
    // Makes sure that the cases really go through TLS and do not pass over plain HTTP.
    QVERIFY(m_provider.url().startsWith(QStringLiteral("https://")));
    m_bundle.reset(new TestBundle(m_provider.url()));
    // One handler takes both names and appends in order of arrival, so positions 0 and 1 of
    // m_posted also show which came first.
    for (const QString& name :
         {ZRVPNManager::NotificationAppReady, ZRVPNManager::NotificationClustersLoaded}) {
        m_tokens.append(platform::NotificationCenter::defaultCenter()->addObserver(
            name, &m_context, [this](const platform::Notification& n) {
                m_posted.append({n.name, n.userInfo, platform::MainQueue::isMainThread()});
            }));
    }
}

void TestZRVPNManagerRequests::init() {
    m_posted.clear();
    // countryConfigUrl switches this on for one of its rows; the other cases start from false.
    AppStorageManager::sharedManager()->storeAppStoreUser(false);
}

void TestZRVPNManagerRequests::cleanup() {
    // A fault left in place would spoil the next case, as countryConfig and others count on the
    // normal answer.
    QVERIFY(setFault(m_provider.url(), QByteArray()));
}

void TestZRVPNManagerRequests::cleanupTestCase() {
    for (auto token : m_tokens) {
        platform::NotificationCenter::defaultCenter()->removeObserver(token);
    }
    m_bundle.reset();
    m_provider.stop();
}

TestZRVPNManagerRequests::CountriesAnswer TestZRVPNManagerRequests::loadCountries() {
    // Shared with the callback rather than held as a local by reference: if the wait gives up
    // after 20 seconds, the callback can still come later and then writes into memory that exists.
    auto answer = std::make_shared<CountriesAnswer>();
    ZRVPNManager::sharedManager()->getCountries(
        [answer](const ZRVPNCountryList& countries, const platform::Error& error) {
            answer->done = true;
            answer->countries = countries;
            answer->error = error;
            answer->onMainThread = platform::MainQueue::isMainThread();
        });
    (void)QTest::qWaitFor([&] { return answer->done; }, 20000);
    return *answer;
}

void TestZRVPNManagerRequests::serverListLoadsAndNotifies() {
    ZRVPNManager* engine = ZRVPNManager::sharedManager();
    const CountriesAnswer first = loadCountries();
    QVERIFY(first.done);
    QVERIFY2(first.error.isNull(), qPrintable(first.error.debugDescription()));
    QVERIFY(first.onMainThread);
    QCOMPARE(first.countries.size(), 2);
    // Keeps the object beyond the second request, where it is compared with its successor.
    const ZRVPNCountryPtr germany = first.countries.at(0);
    QCOMPARE(germany->countryId(), 17);
    QCOMPARE(germany->countryName(), QStringLiteral("Germany"));
    QCOMPARE(germany->serverAddress(), QStringLiteral("10.0.0.17"));
    QVERIFY(germany->enabled() && germany->isDefault());
    QCOMPARE(first.countries.at(1)->countryId(), 4294967301LL);
    QCOMPARE(first.countries.at(1)->countryName(), QStringLiteral("France/Monaco"));
    // The elements are compared as pointers, so the engine must hold the very objects it handed to
    // the callback and not equal copies.
    QCOMPARE(engine->availableCountries(), first.countries);

    // Both notifications, ready first, on the main thread, the second with the array.
    QCOMPARE(m_posted.size(), 2);
    QCOMPARE(m_posted.at(0).name, ZRVPNManager::NotificationAppReady);
    QVERIFY(m_posted.at(0).userInfo.isEmpty());
    QCOMPARE(m_posted.at(1).name, ZRVPNManager::NotificationClustersLoaded);
    QVERIFY(m_posted.at(0).onMainThread && m_posted.at(1).onMainThread);
    // The array travels in the notification under its key, again with the same objects, so
    // observers need not ask the engine for the list.
    QCOMPARE(
        m_posted.at(1).userInfo.value(ZRVPNManager::ClustersArrayKey).value<ZRVPNCountryList>(),
        first.countries);

    // A second answer replaces the list with new objects; flags stay on the old ones.
    germany->setClusterSelected(true);
    const CountriesAnswer second = loadCountries();
    QCOMPARE(second.countries.size(), 2);
    QVERIFY(second.countries.at(0) != germany);
    QVERIFY(!second.countries.at(0)->clusterSelected());
    QCOMPARE(engine->availableCountries(), second.countries);
}

// An empty domain stands for no error. "underlying" says whether the parser's own error is
// attached, which separates text that is no JSON from JSON of the wrong kind.
void TestZRVPNManagerRequests::serverListFailures_data() {
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("underlying");
    QTest::newRow("empty array: no error")
        << QByteArray(R"({"op":"serverlist","body":"raw:[]"})") << QString() << 0 << false;
    // The text parses, so there is no parser error to attach; the engine refuses it just because
    // the top level is not an array.
    QTest::newRow("object instead of array")
        << QByteArray(R"({"op":"serverlist","body":"raw:{\"id\":1}"})") << ZRVPNManager::ErrorDomain
        << -1 << false;
    QTest::newRow("not JSON") << QByteArray(R"({"op":"serverlist","body":"malformed"})")
                              << ZRVPNManager::ErrorDomain << -1 << true;
    // The engine goes by the body and not by the status: a 500 with a usable array is a success.
    // Of the two elements, the 5 is no object and drops out, which leaves one country.
    QTest::newRow("status 500 with an array is used")
        << QByteArray(R"({"op":"serverlist","status":500,"body":"raw:[5,{\"countryName\":null}]"})")
        << QString() << 0 << false;
    QTest::newRow("connection dropped") << QByteArray(R"({"op":"serverlist","drop":true})")
                                        << platform::Error::URLErrorDomain << 1 << false;
}

void TestZRVPNManagerRequests::serverListFailures() {
    QFETCH(QByteArray, fault);
    QFETCH(QString, domain);
    QFETCH(int, code);
    QFETCH(bool, underlying);
    QVERIFY(setFault(m_provider.url(), fault));
    const CountriesAnswer answer = loadCountries();
    QVERIFY(answer.done);
    QCOMPARE(answer.error.domain(), domain);
    // Code, text and attached error are the engine's own choice just in its own domain. For a
    // dropped connection the domain alone is compared.
    if (domain == ZRVPNManager::ErrorDomain) {
        QCOMPARE(answer.error.code(), code);
        QCOMPARE(answer.error.localizedDescription(),
                 QStringLiteral("Deserialize response body failed for request 'getCountries'."));
        QCOMPARE(!answer.error.underlyingError().isNull(), underlying);
    }
    if (QTest::currentDataTag() == QLatin1String("status 500 with an array is used")) {
        // The number is skipped; a null name gives a country without a name.
        QCOMPARE(answer.countries.size(), 1);
        QVERIFY(answer.countries.at(0)->countryName().isNull());
    } else {
        // Together with the comparison below, this shows that a failed request also empties the
        // engine's list: countries from an earlier success are not kept.
        QVERIFY(answer.countries.isEmpty());
    }
    QCOMPARE(ZRVPNManager::sharedManager()->availableCountries(), answer.countries);
    // Posted after failures too.
    QCOMPARE(m_posted.size(), 2);
    // Observers get the empty list as well, so they can react to a failure without knowing of the
    // error.
    QCOMPARE(
        m_posted.at(1).userInfo.value(ZRVPNManager::ClustersArrayKey).value<ZRVPNCountryList>(),
        answer.countries);
}

void TestZRVPNManagerRequests::twoServerListsInFlight() {
    // The delay keeps the first request unanswered while the second is sent; otherwise the two
    // might run one after the other.
    QVERIFY(setFault(m_provider.url(), R"({"op":"serverlist","delayMs":300})"));
    int answers = 0;
    for (int i = 0; i < 2; ++i) {
        ZRVPNManager::sharedManager()->getCountries(
            [&answers](const ZRVPNCountryList& countries, const platform::Error& error) {
                QVERIFY(error.isNull());
                QCOMPARE(countries.size(), 2);
                // Checked inside the callback: the engine's list has to be this answer's own, set
                // before the callback runs and not yet replaced by the other answer.
                QCOMPARE(ZRVPNManager::sharedManager()->availableCountries(), countries);
                ++answers;
            });
    }
    QVERIFY(QTest::qWaitFor([&] { return answers == 2; }, 20000));
    // Two notifications per answer, so 2 x 2 = 4: the requests are not merged into one.
    QCOMPARE(m_posted.size(), 4);
}

// Configuration and address can be filled while error is set too, as the rows with a missing key
// show, so an error does not mean that the rest is empty.
struct ConfigAnswer {
    bool done = false;
    QString config;
    QString serverAddress;
    platform::Error error;
};

// Waits in the same way as loadCountries, with the answer shared so that a late callback still has
// a place to write to.
static ConfigAnswer loadConfig(qint64 countryId) {
    auto answer = std::make_shared<ConfigAnswer>();
    ZRVPNManager::sharedManager()->getCountryVPNConfig(
        countryId,
        [answer](const QString& config, const QString& address, const platform::Error& error) {
            answer->done = true;
            answer->config = config;
            answer->serverAddress = address;
            answer->error = error;
        });
    (void)QTest::qWaitFor([&] { return answer->done; }, 20000);
    return *answer;
}

void TestZRVPNManagerRequests::countryConfig() {
    const ConfigAnswer answer = loadConfig(17);
    QVERIFY(answer.done);
    QVERIFY2(answer.error.isNull(), qPrintable(answer.error.debugDescription()));
    // The line has to arrive bare, between two line ends, because the engine appends the path of
    // the credentials file to it when the connection starts.
    QVERIFY(answer.config.contains(QStringLiteral("\nauth-user-pass\n")));
    QVERIFY(answer.config.contains(QStringLiteral("remote 127.0.0.1 21194")));
    QVERIFY(answer.config.contains(QStringLiteral("<ca>")));
    QCOMPARE(answer.serverAddress, QStringLiteral("127.0.0.1"));
}

// Two kinds of failure: an object without a needed key gives the identity domain, -32 and whatever
// could be read; a body that is no object gives the engine's domain, -1 and nothing else.
void TestZRVPNManagerRequests::countryConfigFailures_data() {
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("description");
    // The configuration and address are passed on beside the error, although the port is absent.
    QTest::newRow("no serverPort")
        << QByteArray(
               R"({"op":"serverovpn","body":"raw:{\"ovpn\":\"client\",\"serverAddress\":\"1.2.3.4\"}"})")
        << "client"
        << "1.2.3.4" << ErrorZRIdentity::IdentityErrorDomain << -32 << "Missing key ('serverPort')";
    // A null and a number in place of text both count as absent, so two keys are missing here, but
    // the error has room for one name.
    QTest::newRow("null serverPort, ovpn a number: the last absent key wins")
        << QByteArray(
               R"({"op":"serverovpn","body":"raw:{\"ovpn\":5,\"serverAddress\":\"a\",\"serverPort\":null}"})")
        << QString() << "a" << ErrorZRIdentity::IdentityErrorDomain << -32
        << "Missing key ('serverPort')";
    // The port "x" draws no complaint: it is looked at for being there, not for being a number.
    QTest::newRow("no ovpn")
        << QByteArray(
               R"({"op":"serverovpn","body":"raw:{\"serverAddress\":\"a\",\"serverPort\":\"x\"}"})")
        << QString() << "a" << ErrorZRIdentity::IdentityErrorDomain << -32
        << "Missing key ('ovpn')";
    QTest::newRow("array instead of object")
        << QByteArray(R"({"op":"serverovpn","body":"array"})") << QString() << QString()
        << ZRVPNManager::ErrorDomain << -1
        << "Deserialize response body failed for request 'getCountryVPNConfig'.";
    QTest::newRow("bare string")
        << QByteArray(R"({"op":"serverovpn","body":"string"})") << QString() << QString()
        << ZRVPNManager::ErrorDomain << -1
        << "Deserialize response body failed for request 'getCountryVPNConfig'.";
}

void TestZRVPNManagerRequests::countryConfigFailures() {
    QFETCH(QByteArray, fault);
    QFETCH(QString, config);
    QFETCH(QString, address);
    QFETCH(QString, domain);
    QFETCH(int, code);
    QFETCH(QString, description);
    QVERIFY(setFault(m_provider.url(), fault));
    const ConfigAnswer answer = loadConfig(17);
    QVERIFY(answer.done);
    QCOMPARE(answer.config, config);
    // QCOMPARE takes a null and an empty QString as equal, so this second check is needed to tell
    // "no configuration" from an empty one.
    QCOMPARE(answer.config.isNull(), config.isNull());
    QCOMPARE(answer.serverAddress, address);
    QCOMPARE(answer.error.domain(), domain);
    QCOMPARE(answer.error.code(), code);
    QCOMPARE(answer.error.localizedDescription(), description);
}

void TestZRVPNManagerRequests::countryConfigUrl_data() {
    QTest::addColumn<bool>("appStoreUser");
    QTest::addColumn<QString>("ending");
    QTest::newRow("not from the store")
        << false << "/2.1/17?deviceType=2&keyFromStore=false&engine=1";
    QTest::newRow("from the store") << true << "/2.1/17?deviceType=2&keyFromStore=true&engine=1";
}

// Reads the address from the engine's log line, so the form of that line is part of what this case
// depends on.
void TestZRVPNManagerRequests::countryConfigUrl() {
    QFETCH(bool, appStoreUser);
    QFETCH(QString, ending);
    AppStorageManager::sharedManager()->storeAppStoreUser(appStoreUser);
    // A capture of its own, started after the flag is set, so it holds the lines of this one
    // request.
    LogCapture log;
    QVERIFY(loadConfig(17).done);
    const QString prefix =
        QStringLiteral("|ZRVPNManager| Request getCountryVPNConfig. endpointUrl = '");
    QString url;
    for (const QString& line : log.lines()) {
        if (line.startsWith(prefix)) {
            // The prefix ends with the opening quote, and chopped(1) drops the closing one: from
            // '...engine=1' the text ...engine=1 remains. If no line matches, url stays empty and
            // the checks below fail.
            url = line.mid(prefix.size()).chopped(1);
        }
    }
    // Start and end are compared separately, so whatever stands between "KEY/" and "/2.1/" is left
    // open. The 17 in the ending is the country id passed to loadConfig.
    QVERIFY2(
        url.startsWith(m_provider.url() + QStringLiteral("/api1/vpnapi/serverovpn/20017/KEY/")),
        qPrintable(url));
    QVERIFY2(url.endsWith(ending), qPrintable(url));
    QVERIFY(log.contains(QStringLiteral("|ZRVPNManager| Request getCountryVPNConfig")));
}

QTEST_GUILESS_MAIN(TestZRVPNManagerRequests)
#include "tst_zrvpnmanager_requests.moc"
