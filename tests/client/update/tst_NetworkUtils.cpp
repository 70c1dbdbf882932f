// The internet probe against the real provider-api on the API host built into
// the client (plain HTTP on loopback in the test build): any HTTP answer is
// online, only a transport failure is offline.
#include "NetworkUtils.h"
#include "ProviderProcess.h"
#include "UpdateTestKit.h"
#include "ZRConfig.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

// Each row of probe() starts its own provider, or none, on the fixed port of the build's API host,
// and asks for the verdict in both the callback form and the synchronous form.
class tst_NetworkUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void requestAddressIsTheBuildHost();
    void probe_data();
    void probe();

private:
    QTemporaryDir m_dir;
    QUrl m_host;
};

void tst_NetworkUtils::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(kit::useOwnFolders(m_dir.path())); // the probe's download lands in the runtime folder
    m_host = QUrl(NetworkUtils::RequestAddress());
    // QHostAddress does not resolve names, so a host written as "localhost" also leads to the
    // skip, and port() is -1 when the URL names none. A skip here skips all the tests of the
    // class.
    if (m_host.scheme() != QLatin1String("http") || !QHostAddress(m_host.host()).isLoopback() ||
        m_host.port() <= 0) {
        QSKIP("the build's API host is not a plain-HTTP loopback address with a port");
    }
}

void tst_NetworkUtils::requestAddressIsTheBuildHost() {
    QCOMPARE(NetworkUtils::RequestAddress(), ZRConfig::identityServiceHost());
    QCOMPARE(ZRConfig::identityServiceAPI(),
             QLatin1Char('"') + NetworkUtils::RequestAddress() + QLatin1Char('"'));
}

void tst_NetworkUtils::probe_data() {
    QTest::addColumn<QString>("fault"); // "-": no provider at all
    QTest::addColumn<bool>("online");

    QTest::newRow("200") << QString() << true;
    QTest::newRow("404 is online") << "probe:status=404" << true;
    QTest::newRow("503 is online") << "probe:status=503" << true;
    QTest::newRow("empty answer is online") << "probe:body=empty" << true;
    QTest::newRow("connection dropped") << "probe:drop" << false;
    QTest::newRow("nothing listens on the port") << "-" << false;
}

void tst_NetworkUtils::probe() {
    QFETCH(QString, fault);
    QFETCH(bool, online);

    // Declared at function level so that the asynchronous and the synchronous probe both meet the
    // same provider.
    ProviderProcess provider;
    // With "-" nothing is started and the port stays closed, while an empty fault starts a
    // provider that answers normally.
    if (fault != QLatin1String("-")) {
        QStringList options{QStringLiteral("--bind"), m_host.host()};
        if (!fault.isEmpty()) {
            options << QStringLiteral("--fault") << fault;
        }
        QVERIFY(provider.start(options, m_host.port()));
    }

    bool returned = false;
    int calls = 0;
    bool inside = false;
    bool onMain = false;
    // Not null to begin with, so the null check for the online rows passes only once the callback
    // has written its own value.
    QString errorText = QStringLiteral("unset");
    NetworkUtils::checkIsInternetAvailableWithCompletion([&](QString error) {
        ++calls;
        inside = !returned;
        onMain = QThread::currentThread() == qApp->thread();
        errorText = error;
    });
    returned = true;
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 30000);
    QVERIFY(!inside);
    QVERIFY(onMain);
    if (online) {
        QVERIFY2(errorText.isNull(), qPrintable(errorText));
    } else {
        QCOMPARE(errorText, NetworkUtils::NoInternet);
    }

    // The synchronous form gives the same verdict.
    QCOMPARE(NetworkUtils::checkIsInternetAvailable(), online);
    // Lets events that are already queued run, so that a second callback set off by the
    // synchronous probe would be counted below.
    QTest::qWait(0);
    QCOMPARE(calls, 1);
}

QTEST_GUILESS_MAIN(tst_NetworkUtils)
#include "tst_NetworkUtils.moc"
