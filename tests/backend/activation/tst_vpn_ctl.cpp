// The activation controller's transitions, driven by the real management
// client: a stand-in OpenVPN process (a script named "openvpn" that only
// writes its pid file) and a fake management interface on 127.0.0.1:10011
// that feeds the verdicts OpenVPN would send.
#include "BackendTestRig.h"
#include "FakeManagement.h"
#include "FakeSystemConfiguration.h"
#include "MacToolsNetworkSetup.h"
#include "MacToolsRoutes.h"
#include "NetworkNotifier.h"
#include "paths.h"
#include "VpnCtl.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// Serves as stop lines, where the line end is needed, and as a "send" step, which trims it because
// that step adds its own.
const QByteArray kFatal = ">FATAL:All connections have been connect-retry-max (1) times "
                          "unsuccessful, exiting\r\n";
// Upper limit for one wait, in milliseconds; the waits return as soon as their condition holds.
constexpr int kStepMs = 20000;

// The shell runs a trap only after the current foreground command ends, so the short sleep lets
// the script react to SIGTERM within about a tenth of a second. The trap removes the pid file,
// after which standInPid() gives 0.
const char kStandInOpenVpn[] = R"(#!/bin/sh
# Stand-in for openvpn: writes the pid file it is given and waits for the end.
pidfile=""
while [ $# -gt 0 ]; do
    [ "$1" = "--writepid" ] && pidfile=$2
    shift
done
[ -n "$pidfile" ] && echo $$ >"$pidfile"
trap 'rm -f "$pidfile"; exit 0' TERM INT
while :; do sleep 0.1; done
)";

// Signal 0 delivers nothing and only checks that the process exists. The lower bound matters
// because standInPid() gives 0 without a pid file, and kill(0, 0) would succeed for the test's own
// process group.
bool isAlive(qint64 pid) {
    return pid > 1 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

class TestVpnCtl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void transitions_data();
    void transitions();
    void statisticsWhileNotActivated();
    void deactivateWhenIdleResendsTheState();
    void releasedControllerHandlesNothingMore();
    void failureCarriesThisStartsLog();

private:
    void setNetwork(const QString& network);
    void record(VpnCtl* ctl);
    bool awaitEvent(const QString& event, int timeoutMs = kStepMs);
    qint64 standInPid() const;

    QTemporaryDir m_dir;
    FakeSystemConfiguration m_network;
    platform::MacToolsNetworkSetup m_setup;
    platform::MacToolsRoutes m_routes;
    // Signals of the controller as text, in order of arrival. cleanup() empties it, so each test
    // function and each data row starts with no events.
    QStringList m_events;
    // Number of the controller's idle state under the fake network; it replaces the word "initial"
    // in the expected events.
    QString m_initial;
};

void TestVpnCtl::initTestCase() {
    QVERIFY(m_dir.isValid());
    // scutil names a primary interface, so that the network facts answer at once.
    QVERIFY(QDir().mkpath(m_dir.path() + "/standin"));
    QFile scutil(m_dir.path() + "/standin/scutil.out");
    QVERIFY(scutil.open(QIODevice::WriteOnly));
    scutil.write("<dictionary> {\n  PrimaryInterface : eth9\n  PrimaryService : eth9\n}\n");
    scutil.close();
    QFile::copy(scutil.fileName(), m_dir.path() + "/standin/scutil.out.State_Network_Global_IPv4");
    qputenv("STANDIN_DIR", QFile::encodeName(m_dir.path() + "/standin"));
    const QString app = m_dir.path() + "/app";
    const QString data = m_dir.path() + "/data";
    QVERIFY(QDir().mkpath(app + "/tun.kext"));
    QVERIFY(QDir().mkpath(data));
    // Qt's permission flags use one hex digit each for owner, current user, group and others, so
    // 0x7755 means rwxr-xr-x and 0x7700 leaves access to the owner alone.
    QFile::setPermissions(m_dir.path(), QFile::Permissions(0x7755));
    QFile::setPermissions(app, QFile::Permissions(0x7755));
    QFile::setPermissions(data, QFile::Permissions(0x7700));
    const auto exe = QFile::Permissions(0x7755);
    // Only "openvpn" gets the waiting script. The other files just have to exist, so even
    // cachain.pem holds a script that exits with 0.
    for (const char* name : {"openvpn", "vpn-up-mac.sh", "vpn-down-mac.sh", "cachain.pem"}) {
        QFile file(app + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(name) == "openvpn" ? QByteArray(kStandInOpenVpn)
                                                 : QByteArray("#!/bin/sh\nexit 0\n"));
        file.close();
        QVERIFY(file.setPermissions(exe));
    }
    paths::set_app_directory(QDir(app));
    paths::set_app_data_directory(QDir(data));

    // An enabled network with internet.
    m_network.reachability("169.254.0.0:0")->flags = 2;
    m_network.reachability("www.calvenor.com")->flags = 2;
    platform::SystemConfiguration::setInstance(&m_network);
    platform::NetworkSetup::setInstance(&m_setup);
    platform::Routes::setInstance(&m_routes);
    m_initial = QString::number(int(VpnCtl::initialActivationState()));
}

// The instances are members of this object, so the global pointers are cleared before it is
// destroyed.
void TestVpnCtl::cleanupTestCase() {
    platform::SystemConfiguration::setInstance(nullptr);
    platform::NetworkSetup::setInstance(nullptr);
    platform::Routes::setInstance(nullptr);
}

void TestVpnCtl::cleanup() {
    const qint64 pid = standInPid();
    if (isAlive(pid)) {
        ::kill(pid_t(pid), SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!isAlive(pid), 10000);
    }
    m_events.clear();
}

qint64 TestVpnCtl::standInPid() const {
    QFile file(paths::OPENVPN_PID_FILE);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
}

// Defines the event texts that the table's "await" steps, expected and forbidden lists must match
// exactly. Two are easily confused: "authFailed" is vpnAuthFailed, the question to the client,
// while "authenticationFailed" is the signal that follows answer 1.
void TestVpnCtl::record(VpnCtl* ctl) {
    auto add = [this](const QString& event) { m_events.append(event); };
    connect(ctl, &VpnCtl::activationStateChanged, this,
            [add](ActivationState s) { add(QStringLiteral("state %1").arg(int(s))); });
    connect(ctl, &VpnCtl::requestActivation, this, [add] { add("request"); });
    connect(ctl, &VpnCtl::activationFailed, this, [add](QString) { add("activationFailed"); });
    connect(ctl, &VpnCtl::forcedActivationFailed, this, [add](QString) { add("forced"); });
    connect(ctl, &VpnCtl::vpnConnectionEpicFail, this, [add] { add("epic"); });
    connect(ctl, &VpnCtl::authenticationFailed, this, [add] { add("authenticationFailed"); });
    connect(ctl, &VpnCtl::connectionToVpnProcessFailed, this, [add] { add("mgmtFailed"); });
    connect(ctl, &VpnCtl::vpnAuthFailed, this, [add] { add("authFailed"); });
    connect(ctl, &VpnCtl::activatingServerChanged, this,
            [add](QString host) { add("serverChanged " + host); });
    connect(ctl, &VpnCtl::vpnStatisticsUpdated, this,
            [add](quint64 r, quint64 w) { add(QStringLiteral("stats %1 %2").arg(r).arg(w)); });
    connect(ctl, &VpnCtl::restoreSavedClusterAndServer, this, [add] { add("restore"); });
}

// Searches the whole record, so an event that came before the call satisfies it at once. qWait()
// keeps the event loop running, without which neither the controller nor the fake management
// interface would make progress.
bool TestVpnCtl::awaitEvent(const QString& event, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!m_events.contains(event)) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

// Each row is a small script for transitions(). A step is a verb, optionally followed by a space
// and an argument: send, await, deactivate, answer, end, route or sleep. Expected events must
// appear in the given order, forbidden ones must not appear at all.
void TestVpnCtl::transitions_data() {
    QTest::addColumn<QString>("network"); // intact, or a crashed routing table on a
                                          // "Manual" or "DHCP" service
    QTest::addColumn<int>("servers");     // servers in the list: a, then b
    QTest::addColumn<QByteArray>("stopLines");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected"); // in this order, others may come between
    QTest::addColumn<QStringList>("forbidden");
    const QByteArray sigterm = ">STATE:1797461306,EXITING,SIGTERM,,,,,\r\n";
    const QString connected = "send >STATE:1797461306,CONNECTED,SUCCESS,10.8.0.2,127.0.0.5,1196,,";

    // "state 3" is listed twice on purpose: each match moves the search on, so two separate events
    // are needed. The statistics are the byte counts in the fake's reply to "status", 4321 read
    // and 1234 written.
    QTest::newRow("connected, statistics")
        << "intact" << 1 << sigterm
        << QStringList{connected, "await state 4", "await stats 4321 1234"}
        << QStringList{"state 3", "state 3", "state 4", "stats 4321 1234"}
        << QStringList{"restore", "forced"};
    // The second server is there so that a wrong failover would show up as serverChanged
    // 127.0.0.6.
    QTest::newRow("deactivate when connected")
        << "intact" << 2 << sigterm
        << QStringList{connected, "await state 4", "deactivate", "await restore"}
        << QStringList{"state 4", "state 5", "restore", "state initial"}
        << QStringList{"serverChanged 127.0.0.6", "epic", "request"};
    // Here the FATAL line is the reply to the stop command, after the client asked to deactivate.
    // In the next row the same text arrives unasked and does cause a failover.
    QTest::newRow("FATAL that ends a deactivation is no server failure")
        << "intact" << 2 << kFatal
        << QStringList{connected, "await state 4", "deactivate", "await restore"}
        << QStringList{"state 5", "restore", "state initial"}
        << QStringList{"serverChanged 127.0.0.6", "epic", "request", "forced"};
    QTest::newRow("FATAL fails over to the next server")
        << "intact" << 2 << sigterm
        << QStringList{"send " + kFatal.trimmed(), "await serverChanged 127.0.0.6", "await request"}
        << QStringList{"state 3", "serverChanged 127.0.0.6", "state 5", "state initial", "request"}
        << QStringList{"restore", "epic"};
    // The state is CONNECTED but its detail is ERROR instead of SUCCESS. With one server in the
    // list there is nothing to fail over to, so no new activation may be requested.
    QTest::newRow("connected with errors and no other server")
        << "intact" << 1 << sigterm
        << QStringList{"send >STATE:1797461306,CONNECTED,ERROR,10.8.0.2,127.0.0.5,1196,,",
                       "await restore"}
        << QStringList{"state 5", "epic", "restore", "state initial"} << QStringList{"request"};
    // The process ends while the client's answer is still open, and 2.5 seconds pass before answer
    // 1 arrives. authenticationFailed has to follow the restore and the return to the idle state.
    QTest::newRow("wrong password, client stops")
        << "intact" << 1 << sigterm
        << QStringList{"send >PASSWORD:Verification Failed: 'Auth'",
                       "send >STATE:1797461306,EXITING,auth-failure,,,,,",
                       "await authFailed",
                       "end",
                       "sleep 2500",
                       "answer 1",
                       "await authenticationFailed"}
        << QStringList{"authFailed", "restore", "state initial", "authenticationFailed"}
        << QStringList{"request", "serverChanged 127.0.0.6", "state 5"};
    // The same exit line arrives only after the client's answer has been handled. The closing
    // sleep gives a wrong late reaction, such as a new request, time to be recorded.
    QTest::newRow("wrong password, the refusal's exit comes after the client stopped")
        << "intact" << 1 << sigterm
        << QStringList{"send >PASSWORD:Verification Failed: 'Auth'",
                       "await authFailed",
                       "answer 1",
                       "await authenticationFailed",
                       "send >STATE:1797461306,EXITING,auth-failure,,,,,",
                       "sleep 500"}
        << QStringList{"authFailed", "authenticationFailed"}
        << QStringList{"request", "serverChanged 127.0.0.6", "forced"};
    // Answer 2 moves on to server b, so a request for activation must follow and
    // authenticationFailed must not.
    QTest::newRow("wrong password, client tries another server")
        << "intact" << 2 << sigterm
        << QStringList{"send >PASSWORD:Verification Failed: 'Auth'", "await authFailed", "answer 2",
                       "await request"}
        << QStringList{"authFailed", "serverChanged 127.0.0.6", "state 5", "request"}
        << QStringList{"authenticationFailed", "epic"};
    // No deactivate step precedes the end. With the routing table intact this must lead to a
    // request, without the restore that a deactivation brings.
    QTest::newRow("unexpected end while connected asks for a reactivation")
        << "intact" << 1 << sigterm
        << QStringList{connected, "await state 4", "end", "await request"}
        << QStringList{"state 4", "state initial", "request"}
        << QStringList{"restore", "serverChanged 127.0.0.6"};
    // Differs from the row above only in the network, whose routing table is empty after the end;
    // now a restore is expected before the request.
    QTest::newRow("crashed routing table, manual router restored")
        << "Manual" << 1 << sigterm
        << QStringList{connected, "await state 4", "end", "await request"}
        << QStringList{"state 4", "restore", "state initial", "request"}
        << QStringList{"forced", "serverChanged 127.0.0.6"};
    // The route message is added to the monitor's file 1500 ms after the restore, as a default
    // route that comes back once DHCP has been renewed.
    QTest::newRow("crashed routing table, DHCP renewed, request after the routes settle")
        << "DHCP" << 1 << sigterm
        << QStringList{connected,       "await state 4", "end",
                       "await restore", "sleep 1500",    "route RTM_ADD: default default",
                       "await request"}
        << QStringList{"state 4", "restore", "state initial", "request"}
        << QStringList{"forced", "serverChanged 127.0.0.6"};
}

// Writes the output files for one network case. Only "intact" has a default route in netstat.out;
// "Manual" has a configured router, and both other cases describe a DHCP service.
void TestVpnCtl::setNetwork(const QString& network) {
    auto write = [this](const QString& name, const QByteArray& text) {
        QFile file(m_dir.path() + "/standin/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    write("netstat.out",
          network == "intact" ? "default            10.0.0.1           UGSc  eth9\n" : "");
    write("scutil.out.Setup_Network_Service_eth9_IPv4",
          network == "Manual" ? "<dictionary> {\n  ConfigMethod : Manual\n  Router : 10.0.0.1\n}\n"
                              : "<dictionary> {\n  ConfigMethod : DHCP\n}\n");
    // Emptied because "route" steps append to it, and lines of an earlier row must not be left in
    // it.
    write("route.monitor", "");
    // The logs are checked at the end of a row, ipconfig.log for its exact content, so entries of
    // an earlier row would falsify the result.
    QFile::remove(m_dir.path() + "/standin/ipconfig.log");
    QFile::remove(m_dir.path() + "/standin/route.log");
}

void TestVpnCtl::transitions() {
    QFETCH(QString, network);
    QFETCH(int, servers);
    QFETCH(QByteArray, stopLines);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, forbidden);

    setNetwork(network);
    // Declared before the controller and so destroyed after it: the management interface is still
    // there while the controller shuts down.
    FakeManagement management(paths::OPENVPN_PID_FILE);
    QVERIFY(management.listen());
    management.setStopLines(stopLines);

    auto owner = std::make_unique<VpnCtl>();
    VpnCtl* ctl = owner.get();
    record(ctl);
    QList<VpnServer> list{{"a", "127.0.0.5", "", "NL", ""}};
    if (servers > 1) {
        list.append({"b", "127.0.0.6", "", "NL", ""});
    }
    ctl->setServersList(list, {VpnCluster{"C", "C", "NL", {"a", "b"}}});
    ctl->setCurrentCluster("C");
    ctl->activate(VpnAuthData{"127.0.0.5", "user", "pass", false});
    // The fake records this command only after the password, so a client is connected from here
    // on. Steps sent earlier could be lost, since send() drops its lines when there is no socket.
    QTRY_VERIFY_WITH_TIMEOUT(management.count("state on 1") == 1, kStepMs);

    for (const QString& step : steps) {
        // Everything after the first space, so "await stats 4321 1234" waits for "stats 4321
        // 1234". A step without a space gives an empty argument.
        const QString argument = step.section(' ', 1);
        if (step.startsWith("send ")) {
            management.send(argument.toUtf8() + "\r\n");
        } else if (step.startsWith("await ")) {
            QVERIFY2(awaitEvent(argument), qPrintable(step + " / " + m_events.join(", ")));
        } else if (step == "deactivate") {
            ctl->deactivate();
        } else if (step.startsWith("answer ")) {
            ctl->onVpnAuthFailedAnswer(VpnAuthFailedClientAnswer(argument.toInt()));
        } else if (step == "end") {
            management.endProcess();
        } else if (step.startsWith("route ")) {
            QFile monitor(m_dir.path() + "/standin/route.monitor");
            QVERIFY(monitor.open(QIODevice::Append));
            monitor.write(argument.toUtf8() + "\n");
        } else if (step.startsWith("sleep ")) {
            QTest::qWait(argument.toInt());
        }
    }
    // Lets late events arrive before the forbidden list is checked.
    QTest::qWait(300);

    // Each search starts just behind the previous match. With events "state 3", "restore", "state
    // 3", "state 4", the expected "state 3", "state 3", "state 4" match at 0, 2 and 3; other
    // events in between are skipped.
    int at = 0;
    for (QString event : expected) {
        event.replace("initial", m_initial);
        at = m_events.indexOf(event, at);
        QVERIFY2(at >= 0, qPrintable(event + " missing in order: " + m_events.join(", ")));
        ++at;
    }
    for (const QString& event : forbidden) {
        // Compares whole events, not parts of them, so a forbidden "authenticationFailed" is not
        // set off by "authFailed".
        QVERIFY2(!m_events.contains(event), qPrintable(event + " in " + m_events.join(", ")));
    }
    QVERIFY(m_events.count("authFailed") <= 1);
    if (network == "DHCP") {
        QFile log(m_dir.path() + "/standin/ipconfig.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        // Equality, not a search: the service must be renewed exactly once.
        QCOMPARE(log.readAll(), QByteArray("set eth9 DHCP\n"));
    } else if (network == "Manual") {
        QFile log(m_dir.path() + "/standin/route.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The address is the router that setNetwork() put into the service's configuration.
        QVERIFY(log.readAll().contains("10.0.0.1"));
    }
}

void TestVpnCtl::statisticsWhileNotActivated() {
    VpnCtl ctl;
    record(&ctl);
    ctl.updateVpnStatistics();
    // No event loop runs between the call and the check, so the zero counts must be signalled
    // within the call itself.
    QCOMPARE(m_events, QStringList{"stats 0 0"});
    // A reactivation outside states 3 and 4 does nothing.
    ctl.reactivate(5000);
    QCOMPARE(m_events, QStringList{"stats 0 0"});
}

void TestVpnCtl::deactivateWhenIdleResendsTheState() {
    VpnCtl ctl;
    record(&ctl);
    // The idle state has not changed since the controller was created, so it is sent again alone,
    // with no restore.
    ctl.deactivate();
    QCOMPARE(m_events, QStringList{"state " + m_initial});
    // The initial state changes meanwhile: the new one is sent, then the restore.
    m_network.reachability("169.254.0.0:0")->flags = 0;
    ctl.deactivate();
    // The first entry is left from the first call; the second call adds the restore and then state
    // 0, in that order.
    QCOMPARE(m_events, QStringList({"state " + m_initial, "restore", "state 0"}));
    // The fake network is shared, and m_initial holds only while these flags are set.
    m_network.reachability("169.254.0.0:0")->flags = 2;
}

void TestVpnCtl::releasedControllerHandlesNothingMore() {
    auto* ctl = new VpnCtl;
    record(ctl);
    // A report already queued when the controller goes: its release waits for
    // the monitor thread in a nested event loop, where the report must not
    // reach the half-released controller.
    QMetaObject::invokeMethod(NetworkNotifier::instance(), "localConnectionIsChanged",
                              Qt::QueuedConnection);
    delete ctl;
    QCOMPARE(m_events, QStringList{"state " + m_initial});
    // Delivers what is still queued now that the controller is gone, so that it is handled within
    // this test and not in a later one.
    QCoreApplication::processEvents();
}

void TestVpnCtl::failureCarriesThisStartsLog() {
    // An earlier session's log is still there when this start fails before
    // OpenVPN runs (a host that is no host name is refused).
    QFile earlier(paths::OPENVPN_LOG_FILE);
    QVERIFY(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
    earlier.write("earlier session: AUTH_FAILED for another account\n");
    earlier.close();
    VpnCtl ctl;
    QStringList failures;
    connect(&ctl, &VpnCtl::activationFailed, this, [&](QString info) { failures << info; });
    ctl.activate(VpnAuthData{"no host;", "user", "pass", false});
    QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, kStepMs);
    // The text is the host, the marker and then the log. Nothing may follow the marker, because
    // OpenVPN never ran in this start and the earlier session's line must not be passed on.
    QCOMPARE(failures.first(), QString("no host;:opnevpn_log:"));
}

int main(int argc, char* argv[]) {
    // Process checks ("ps | grep openvpn") must see this test's stand-in only,
    // and 10011 must be this test's: a network and process namespace of its own.
    if (qEnvironmentVariableIsEmpty("ZMR_WORLD_DIR")) {
        // Without ZMR_WORLD_DIR this process runs no test itself and only passes on the result of
        // runInWorld().
        return BackendTestRig::runInWorld(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestVpnCtl test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_vpn_ctl.moc"
