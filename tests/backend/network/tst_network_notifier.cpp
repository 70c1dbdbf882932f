/*
 * Checks how changes of network state become signals, with the system interfaces replaced by fakes
 * that the cases drive by hand. A case plants flags or sends them with report(), and a QSignalSpy
 * counts what comes out. Local changes pass through a debounce and need the event loop to run,
 * while an internet report during a wait is answered at once. The singletons are shared by the
 * cases, so initTestCase() starts the local watching once and a case that stops it has to start it
 * again. init() lets pending debounces expire and puts the flags back.
 */
#include "FakeCoreWlan.h"
#include "FakeSystemConfiguration.h"
#include "NetworkNotifier.h"
#include "NetworkSettings.h"
#include "Reachability.h"
#include "ReachabilityWatching.h"
#include "RoutingTable.h"
#include "WiFiWatching.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The singletons outlive the test object; so do the fakes they were made with.
FakeSystemConfiguration* configuration = nullptr;
FakeCoreWlan* wlan = nullptr;

const QString kLocal = QStringLiteral("169.254.0.0:0");

} // namespace

// QFETCH and addColumn() carry values as meta types, so the verdict has to be registered as one.
Q_DECLARE_METATYPE(Reachability::Verdict)

class TestNetworkNotifier : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void judge_data();
    void judge();

    void burstFromAllSourcesGivesOneSignal();
    void steadyChangesHoldTheSignalBack();
    void internetWaitIsOneShot();
    void internetAlreadyThereIsReportedOnce();
    void internetWaitStoppedBeforeReport();
    void internetFlagsBeyondReachable();
    void wifiListenerLifecycle();
    void watcherWithoutTargetIgnoresStartAndStop();
};

void TestNetworkNotifier::initTestCase() {
    configuration = new FakeSystemConfiguration();
    wlan = new FakeCoreWlan();
    // Both fakes have to be in place before the first instance() call below, which creates the
    // notifier.
    platform::SystemConfiguration::setInstance(configuration);
    platform::CoreWlan::setInstance(wlan);
    NetworkNotifier* notifier = NetworkNotifier::instance();
    // The burst case relies on this connection: a tableChanged emitted by hand must reach the
    // notifier's debounce.
    connect(RoutingTable::instance(), &RoutingTable::tableChanged, notifier,
            &NetworkNotifier::emitLocalConnectionIsChanged);
    notifier->startLocalConnectionWatching();
}

void TestNetworkNotifier::init() {
    // Let any debounce of the previous case run out.
    if (qstrcmp(QTest::currentTestFunction(), "judge") != 0) {
        // init() runs again for each data row, so waiting for judge() too would cost twelve
        // debounces, and its result depends on no pending signal.
        QTest::qWait(NetworkNotifier::kDebounceMs + 200);
    }
    // The baseline is local up and internet down. It is planted in the fake directly, not sent
    // through report().
    configuration->reachability(kLocal)->flags = 2;
    configuration->reachability(NetworkSettings::internetProbeHost())->flags = 0;
}

// Local mode accepts the bit of value 2 in company: 6 and 0x40002 both count as reachable.
// Internet mode wants exactly 2: there 6 is unreachable because of the added 4, and 0x40002 gives
// no verdict. In both modes 0 and 4 mean unreachable, while a value with neither bit but another
// one set gives Nothing.
void TestNetworkNotifier::judge_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<Reachability::Verdict>("verdict");
    using V = Reachability::Verdict;
    const int local = Reachability::Local;
    const int internet = Reachability::Internet;
    QTest::newRow("local reachable") << local << 2u << V::Reachable;
    QTest::newRow("local reachable and more") << local << 0x40002u << V::Reachable;
    QTest::newRow("local reachable, connection required") << local << 6u << V::Reachable;
    QTest::newRow("local zero") << local << 0u << V::Unreachable;
    QTest::newRow("local connection required") << local << 4u << V::Unreachable;
    QTest::newRow("local other bits") << local << 0x40000u << V::Nothing;
    QTest::newRow("internet exactly reachable") << internet << 2u << V::Reachable;
    QTest::newRow("internet reachable and more") << internet << 0x40002u << V::Nothing;
    QTest::newRow("internet reachable, connection required") << internet << 6u << V::Unreachable;
    QTest::newRow("internet zero") << internet << 0u << V::Unreachable;
    QTest::newRow("internet connection required") << internet << 4u << V::Unreachable;
    QTest::newRow("internet other bits") << internet << 0x10000u << V::Nothing;
}

void TestNetworkNotifier::judge() {
    QFETCH(int, mode);
    QFETCH(quint32, flags);
    QFETCH(Reachability::Verdict, verdict);
    QCOMPARE(Reachability::judge(mode, flags), verdict);
}

void TestNetworkNotifier::burstFromAllSourcesGivesOneSignal() {
    NetworkNotifier* notifier = NetworkNotifier::instance();
    QSignalSpy spy(notifier, &NetworkNotifier::localConnectionIsChanged);
    QElapsedTimer sinceLast;
    qint64 signalledAfter = -1;
    // The time is taken inside the signal itself, so the polling of the later QTRY check does not
    // add to it.
    auto probe = connect(notifier, &NetworkNotifier::localConnectionIsChanged,
                         [&] { signalledAfter = sinceLast.elapsed(); });

    QTest::ignoreMessage(QtDebugMsg, "network notifier: local connection is changed!");
    QElapsedTimer burst;
    burst.start();
    wlan->postSsidChanged();
    QTest::qWait(50);
    configuration->report(kLocal, 0);
    QTest::qWait(50);
    emit RoutingTable::instance()->tableChanged();
    sinceLast.start();
    // A debounce that ran out between two of the changes would rightly have signalled already, so
    // the single-signal check holds only if the whole burst was shorter than the debounce.
    if (burst.elapsed() >= NetworkNotifier::kDebounceMs) {
        // Changes that far apart are two bursts, rightly.
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 1, 30000); // the message it expects
        QSKIP("the machine held the test longer than the debounce");
    }
    // The event loop has not run since tableChanged, so a signal counted here would have bypassed
    // the debounce.
    QCOMPARE(spy.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    // Counted from the last change (coarse timers may run a little early).
    QVERIFY2(signalledAfter >= NetworkNotifier::kDebounceMs * 9 / 10,
             qPrintable(QString::number(signalledAfter)));
    // Two more debounce periods give a surplus second signal time to show up.
    QTest::qWait(NetworkNotifier::kDebounceMs * 2);
    QCOMPARE(spy.count(), 1);
    // The notifier outlives this function, and the lambda refers to its locals.
    disconnect(probe);
}

void TestNetworkNotifier::steadyChangesHoldTheSignalBack() {
    NetworkNotifier* notifier = NetworkNotifier::instance();
    QSignalSpy spy(notifier, &NetworkNotifier::localConnectionIsChanged);
    // A change every 100 ms from one timer: when the loop runs late, the
    // earlier change still comes first and restarts the wait.
    QTimer changes;
    changes.setInterval(100);
    int ticks = 0;
    // Starting at -1, the final comparison with 0 also proves that the tenth tick was reached.
    int signalsAtLastChange = -1;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    connect(&changes, &QTimer::timeout, [&] {
        if (sinceTick.isValid()) {
            longestGap = qMax(longestGap, sinceTick.elapsed());
        }
        sinceTick.start();
        // The flags alternate 4, 2, 4, 2, which local mode judges unreachable and reachable in
        // turn, so each report changes the verdict.
        configuration->report(kLocal, ticks % 2 ? 2 : 4);
        if (++ticks == 10) {
            changes.stop();
            // Read in the same callback as the tenth report, about 900 ms after the first one: up
            // to here nothing may have been signalled.
            signalsAtLastChange = spy.count();
        }
    });
    QTest::ignoreMessage(QtDebugMsg, "network notifier: local connection is changed!");
    changes.start();
    QTRY_VERIFY_WITH_TIMEOUT(!changes.isActive(), 30000);
    if (longestGap >= NetworkNotifier::kDebounceMs) {
        // Changes that far apart are rightly signalled apart.
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= 1, 30000); // the message it expects
        QSKIP("the machine held the changes apart longer than the debounce");
    }
    QCOMPARE(signalsAtLastChange, 0);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
}

void TestNetworkNotifier::internetWaitIsOneShot() {
    NetworkNotifier* notifier = NetworkNotifier::instance();
    QSignalSpy spy(notifier, &NetworkNotifier::internetIsEstablished);
    const QString host = NetworkSettings::internetProbeHost();
    notifier->startWaitingForInternetConnection();
    QTest::qWait(100);
    QCOMPARE(spy.count(), 0);
    configuration->report(host, 2);
    // Checked straight after report(), without an event loop in between: this signal is neither
    // debounced nor queued.
    QCOMPARE(spy.count(), 1);
    // Lost and back: the wait is over.
    configuration->report(host, 0);
    configuration->report(host, 2);
    QTest::qWait(100);
    QCOMPARE(spy.count(), 1);
    // Armed again.
    configuration->report(host, 0);
    notifier->startWaitingForInternetConnection();
    configuration->report(host, 2);
    QCOMPARE(spy.count(), 2);
}

void TestNetworkNotifier::internetAlreadyThereIsReportedOnce() {
    NetworkNotifier* notifier = NetworkNotifier::instance();
    QSignalSpy spy(notifier, &NetworkNotifier::internetIsEstablished);
    // No report announces these flags, so the wait has to find the existing connection by itself
    // when it starts.
    configuration->reachability(NetworkSettings::internetProbeHost())->flags = 2;
    notifier->startWaitingForInternetConnection();
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    configuration->report(NetworkSettings::internetProbeHost(), 2);
    QTest::qWait(100);
    QCOMPARE(spy.count(), 1);
}

void TestNetworkNotifier::internetWaitStoppedBeforeReport() {
    NetworkNotifier* notifier = NetworkNotifier::instance();
    QSignalSpy spy(notifier, &NetworkNotifier::internetIsEstablished);
    configuration->reachability(NetworkSettings::internetProbeHost())->flags = 2;
    notifier->startWaitingForInternetConnection();
    // The event loop has not run since the start, so an answer already on its way must be dropped
    // here, and the later report must find nobody waiting.
    notifier->stopWaitingForInternetConnection();
    QTest::qWait(200);
    configuration->report(NetworkSettings::internetProbeHost(), 2);
    QCOMPARE(spy.count(), 0);
}

void TestNetworkNotifier::internetFlagsBeyondReachable() {
    ReachabilityWatching* internet = ReachabilityWatching::instanceForInternet();
    QSignalSpy reachable(internet, &ReachabilityWatching::isReachable);
    QSignalSpy unreachable(internet, &ReachabilityWatching::isUnreachable);
    QSignalSpy local(NetworkNotifier::instance(), &NetworkNotifier::localConnectionIsChanged);
    internet->start(false);
    // Both targets get the same flags: 0x40002 is no verdict for the internet watcher, yet it
    // counts as reachable locally and so brings the debounced signal.
    configuration->report(NetworkSettings::internetProbeHost(), 0x40002);
    configuration->report(kLocal, 0x40002);
    QCOMPARE(reachable.count(), 0);
    QCOMPARE(unreachable.count(), 0);
    QTest::ignoreMessage(QtDebugMsg, "network notifier: local connection is changed!");
    QTRY_COMPARE_WITH_TIMEOUT(local.count(), 1, 5000);
    configuration->report(NetworkSettings::internetProbeHost(), 6);
    QCOMPARE(unreachable.count(), 1);
    // The watcher is a shared instance and would otherwise stay started for the following cases.
    internet->stop();
}

void TestNetworkNotifier::wifiListenerLifecycle() {
    NetworkNotifier* notifier = NetworkNotifier::instance();
    // The observer from initTestCase() is already in this total, so the checks compare against the
    // value at entry.
    const int added = wlan->observersAdded;
    QCOMPARE(wlan->observerCount(), 1);
    notifier->startLocalConnectionWatching();
    QCOMPARE(wlan->observersAdded, added);
    notifier->stopLocalConnectionWatching();
    QCOMPARE(wlan->observerCount(), 0);
    notifier->startLocalConnectionWatching();
    QCOMPARE(wlan->observersAdded, added + 1);
    QCOMPARE(wlan->observerCount(), 1);

    QSignalSpy ssid(WiFiWatching::instance(), &WiFiWatching::WiFiSSIDchanged);
    wlan->postSsidChanged();
    QCOMPARE(ssid.count(), 1);
    QTest::ignoreMessage(QtDebugMsg, "network notifier: local connection is changed!");
    // The spy may come after the SSID change, because the debounced signal needs the event loop,
    // which first runs in the check below.
    QSignalSpy local(notifier, &NetworkNotifier::localConnectionIsChanged);
    QTRY_COMPARE_WITH_TIMEOUT(local.count(), 1, 5000);
}

void TestNetworkNotifier::watcherWithoutTargetIgnoresStartAndStop() {
    // Creation fails only while the watcher is constructed, which leaves it without a target; the
    // fake works again before start() and stop() are called.
    configuration->reachabilityFails = true;
    ReachabilityWatching watcher(Reachability::Local);
    configuration->reachabilityFails = false;
    // The notifier watches the same target, so the count is compared with its earlier value and
    // not with zero.
    const int scheduled = configuration->reachability(kLocal)->scheduleCount;
    QSignalSpy spy(&watcher, &ReachabilityWatching::isReachable);
    watcher.start(true);
    watcher.stop();
    configuration->report(kLocal, 2);
    QCOMPARE(configuration->reachability(kLocal)->scheduleCount, scheduled);
    QCOMPARE(spy.count(), 0);
}

QTEST_GUILESS_MAIN(TestNetworkNotifier)
#include "tst_network_notifier.moc"
