// The country list fed by the real engine: the server list requested from
// provider-api over HTTPS, a failed request (the engine posts an empty list)
// and the recovery.

#include "ClustersFixture.h"
#include "EngineFixture.h"

#include "Appearance.h"
#include "Bundle.h"
#include "URLSession.h"

#include <QApplication>
#include <QDir>

using namespace clusterstest;

namespace {

// Runs the country list against the engine's own request to a provider process started by the
// test. initTestCase builds the chain in a needed order: certificates, data file, server, trust in
// its CA, and last a bundle naming the server's URL, which is known only once the server runs. The
// test then loads three times, with a good answer, a forced error 500 and a good answer again. One
// Home and one Stage live through all three, so the chosen Germany and the starred Japan have to
// outlast the failure.
const char kData[] = R"([
  {"id": 11, "countryNumeric": 250, "continent": "Europe", "countryIso": "FR",
   "countryName": "France", "serverAddress": "10.0.0.11",
   "endpoint": {"host": "127.0.0.1", "port": 21211, "proto": "udp"}},
  {"id": 12, "countryNumeric": 276, "continent": "Europe", "countryIso": "DE",
   "countryName": "Germany", "isDefault": true, "serverAddress": "10.0.0.12",
   "endpoint": {"host": "127.0.0.1", "port": 21212, "proto": "udp"}},
  {"id": 13, "countryNumeric": 392, "continent": "Asia", "countryIso": "JP",
   "countryName": "Japan", "serverAddress": "10.0.0.13",
   "endpoint": {"host": "127.0.0.1", "port": 21213, "proto": "udp"}}
])";

// The build's bundle, with the configuration pointing at the given host.
bool makeBundle(const QString& path, const QString& hostUrl) {
    const QString built = QStringLiteral(VPN_BUNDLE_DIR);
    const QString resources = path + QStringLiteral("/Contents/Resources");
    // mkpath makes Contents on the way to Resources, so it has to run before the link to
    // Info.plist. link fails if the name exists already, so path must be a fresh place.
    if (!QDir().mkpath(resources) || !QFile::link(built + QStringLiteral("/Contents/Info.plist"),
                                                  path + QStringLiteral("/Contents/Info.plist"))) {
        return false;
    }
    // ReleaseConfig.plist is not linked with the others: it is written below, and writing through
    // a link would change the build's own bundle.
    for (const char* entry :
         {"CommonConfig.plist", "colors.json", "flags", "fonts", "images", "strings"}) {
        const QString name = QString::fromLatin1(entry);
        if (!QFile::link(built + QStringLiteral("/Contents/Resources/") + name,
                         resources + QLatin1Char('/') + name)) {
            return false;
        }
    }
    return enginetest::writeFile(
        resources + QStringLiteral("/ReleaseConfig.plist"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>Host URL</key><string>" +
            hostUrl.toUtf8() + "</string></dict></plist>\n");
}

} // namespace

class TestClustersServerList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
        const QString pki = m_work.path() + QStringLiteral("/pki");
        // execute waits for the script and returns its exit code, or a negative number if it
        // cannot start or crashes. The steps below need the ca.crt, server.crt and server.key it
        // leaves in pki.
        QCOMPARE(
            QProcess::execute(QStringLiteral(VPN_SOURCE_DIR "/tests/support/make-test-pki"), {pki}),
            0);
        QVERIFY(enginetest::writeFile(m_work.path() + QStringLiteral("/data.json"), kData));
        // Port 0 lets the system pick a free port, so the address has to be read back from url()
        // afterwards.
        QVERIFY2(m_provider.start({"--port", "0", "--cert", pki + "/server.crt", "--key",
                                   pki + "/server.key", "--data", m_work.path() + "/data.json",
                                   "--vpn-ca", pki + "/ca.crt", "--test-control"}),
                 m_provider.errorOutput().constData());
        // Has to come before the first request, so that the client accepts the server's
        // certificate.
        QVERIFY(platform::URLSession::addTrustedCertificatesFromPemFile(pki + "/ca.crt"));
        const QString bundle = m_work.path() + QStringLiteral("/VPN by Calvenor.app");
        QVERIFY(makeBundle(bundle, m_provider.url()));
        // Set before Appearance::apply and the first Home, so that what they look up in the main
        // bundle comes from the one just made.
        platform::Bundle::setMainBundlePath(bundle);
        platform::Appearance::apply(qApp);
    }
    void cleanupTestCase() {
        // The path points into m_work, which is deleted along with the test object, so it must not
        // stay set.
        platform::Bundle::setMainBundlePath(QString());
        m_provider.stop();
    }

    void listFollowsTheServerList() {
        // Locals are destroyed in reverse order, so the Stage and the recorder go before the Home
        // they were made in.
        Home home;
        SelectRecorder posts;
        Stage stage;
        QVERIFY(stage.show());
        ClustersVC* list = stage.list;
        ClustersTableView* all = list->tableAllLocations();
        QCOMPARE(all->placeholderText(), LocalString::forKey("clusters_loading"));

        QVERIFY(loadCountries());
        QCOMPARE(rowNames(all), (QStringList{"France", "Germany", "Japan"}));
        const ZRVPNCountryList served = ZRVPNManager::sharedManager()->availableCountries();
        // The lists hold pointers, so the table must show the engine's own objects, not copies
        // with the same content.
        QCOMPARE(list->tableSourceAllLocations()->tableData(), served);
        // Index 1 is Germany, id 12, the entry with isDefault in the data.
        QCOMPARE(list->selectedCountry(), served.at(1));
        QCOMPARE(posts.last()->countryId(), 12);
        QCOMPARE(ZRVPNManager::sharedManager()->currentCountry(), served.at(1));
        QCOMPARE(markers(all), QString("-*-"));
        clickStar(all, 2);
        ScreenShots::save(&stage.window, "served");

        // A failed request: the engine posts an empty list.
        QVERIFY(enginetest::setFault(
            m_provider.url(), R"({"op": "serverlist", "status": 500, "body": "malformed"})"));
        // With true the helper succeeds only if the request came back with an error.
        QVERIFY(loadCountries(true));
        QCOMPARE(all->numberOfRows(), 0);
        QCOMPARE(all->placeholderText(), LocalString::forKey("clusters_no_locations"));
        // The favourites do not empty with the main table: the starred Japan stays although no
        // country is served.
        QCOMPARE(rowNames(list->tableFavourites()), QStringList{"Japan"});
        ScreenShots::save(&stage.window, "failed");

        QVERIFY(enginetest::setFault(m_provider.url(), QByteArray()));
        QVERIFY(loadCountries());
        const ZRVPNCountryList again = ZRVPNManager::sharedManager()->availableCountries();
        QCOMPARE(rowNames(all), (QStringList{"France", "Germany", "Japan"}));
        // The choice has to be the Germany of the latest answer; keeping the object of the first
        // load would not do.
        QCOMPARE(list->selectedCountry(), again.at(1));
        QCOMPARE(posts.last(), again.at(1));
        QVERIFY(again.at(2)->clusterFavourited());
    }

private:
    // Requests the server list and waits for its answer; whether it came
    // without an error.
    bool loadCountries(bool expectError = false) {
        // The callback holds shared pointers, so an answer arriving after the 20 seconds still
        // writes to living memory, not to locals of a finished call.
        auto done = std::make_shared<bool>(false);
        auto error = std::make_shared<platform::Error>();
        ZRVPNManager::sharedManager()->getCountries(
            [done, error](const ZRVPNCountryList&, const platform::Error& e) {
                *error = e;
                *done = true;
            });
        const bool answered = QTest::qWaitFor([&] { return *done; }, 20000);
        // Work that the answer left on the main queue has to run before the caller looks at the
        // tables.
        runMainQueue();
        // No error gives true != false for a normal call, and an error gives false != true for an
        // expected one. Without an answer the result is false either way.
        return answered && error->isNull() != expectError;
    }

    // Declared before m_provider and so destroyed after it: the data and key files outlive the
    // server process.
    QTemporaryDir m_work;
    enginetest::ProviderApi m_provider;
};

QTEST_MAIN(TestClustersServerList)
#include "tst_ClustersServerList.moc"
