#include "FakeSystemConfiguration.h"
#include "MacToolsOutput.h"
#include "RoutingTable.h"
#include "RoutingTableWatchThread.h"
#include "StandInFolder.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString kTunnel = QStringLiteral("10.8.0.1");
const QString kRouter = QStringLiteral("192.168.1.1");

// Lists the default routes in the given order, which matters because the first one counts as the
// current default. They all get the same flags and interface, so only the gateway tells tunnel
// from router. The closing lines hold no "default" and must never yield a gateway.
QString netstat(const QStringList& defaultGateways) {
    QString text = "Routing tables\n\nInternet:\n"
                   "Destination        Gateway            Flags        Netif Expire\n";
    for (const QString& gateway : defaultGateways) {
        text += QStringLiteral("default            %1           UGScg          en0\n").arg(gateway);
    }
    return text + "127                127.0.0.1          UCS            lo0\n"
                  "192.168.1          link#4             UCS            en0      !\n";
}

// The words "Add Route" stay the same for every kind, so only the RTM_ word tells the messages
// apart. "default" stands in the text twice, as destination and as netmask, and
// isDefaultRouteChange() needs both.
QString monitorMessage(const QString& kind, const QString& gateway) {
    return QStringLiteral("got message of size 172 on Tue Dec 16 10:00:00 2025\n"
                          "%1: Add Route: len 172, pid: 312, seq 2, errno 0, "
                          "flags:<UP,GATEWAY,DONE,STATIC>\nlocks:  inits: \n"
                          "sockaddrs: <DST,GATEWAY,NETMASK>\n default %2 default\n\n")
        .arg(kind, gateway);
}

} // namespace

class TestRoutingTable : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void parseDefaultGateways_data();
    void parseDefaultGateways();
    void isDefaultRouteChange_data();
    void isDefaultRouteChange();

    void findDefaultRoute_data();
    void findDefaultRoute();
    void hangingNetstatMeansNoRoute();
    void recoverVpnDefaultRoute_data();
    void recoverVpnDefaultRoute();
    void refusesGatewayThatIsNoAddress();
    void isRoutingTableCrashed();
    void startWatchingTwice();
    void refreshRules();
    void monitorRunsUntilDeinit();
    void repairFollowsLastChange();
    void noRepairWhenNotArmed();

private:
    // Both are made anew in init(), which also runs for each data row, so the recorded runs
    // checked in a row belong to that row alone.
    std::unique_ptr<StandInFolder> tools_;
    std::unique_ptr<FakeSystemConfiguration> configuration_;
};

void TestRoutingTable::init() {
    tools_ = std::make_unique<StandInFolder>();
    QVERIFY(tools_->isValid());
    configuration_ = std::make_unique<FakeSystemConfiguration>();
    platform::SystemConfiguration::setInstance(configuration_.get());
}

// The order matters: deinit() ends watching and the monitor while the tools still exist. Clearing
// the instance keeps the platform layer from holding a pointer to the fake that the next init()
// destroys.
void TestRoutingTable::cleanup() {
    RoutingTable::instance()->deinit();
    platform::SystemConfiguration::setInstance(nullptr);
    tools_.reset();
}

void TestRoutingTable::parseDefaultGateways_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("gateways");
    QTest::newRow("two defaults") << netstat({kRouter, kTunnel}) << QStringList{kRouter, kTunnel};
    QTest::newRow("none") << netstat({}) << QStringList();
    QTest::newRow("one field only") << "default\n   default   \n" << QStringList();
    // An interface name in the gateway column is accepted here; the parser does not insist on an
    // address.
    QTest::newRow("blanks between columns") << "  default    utun3  \n" << QStringList{"utun3"};
    QTest::newRow("case-sensitive") << "Default 1.2.3.4 UGS\n" << QStringList();
    // The word may stand anywhere in the line, even inside "nodefault", and the second field is
    // still taken as the gateway.
    QTest::newRow("default anywhere in the line") << "10/8 1.1.1.1 U nodefault\n"
                                                  << QStringList{"1.1.1.1"};
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("tabs between columns") << "default\t192.168.1.1\tUGScg\ten0\n"
                                          << QStringList{"192.168.1.1"};
    QTest::newRow("tab after the gateway") << "default 192.168.1.1\tUGScg\n"
                                           << QStringList{"192.168.1.1"};
    // The "x" after \x01 is no hex digit, so it ends the escape and belongs to the gateway field.
    // Such a field is dropped as a whole, not cut at the control character.
    QTest::newRow("control character in the gateway")
        << QStringLiteral("default 192.168.1.1\x01x UGS\n") << QStringList();
    // The carriage return is not trimmed as a line ending: it stays in the field and makes the
    // gateway invalid.
    QTest::newRow("carriage return in the gateway") << "default 10.0.0.1\r\n" << QStringList();
    // Blanks and tabs separate columns, a no-break space does not. The field therefore runs on
    // through "UGS" and is refused.
    QTest::newRow("no-break space in the gateway")
        << QStringLiteral("default 10.0.0.1\u00a0UGS en0\n") << QStringList();
    // A gateway with a leading dash could be taken for an option by the route command. Only that
    // line is skipped; the next default is still found.
    QTest::newRow("gateway read as an option") << "default -interface UGS\ndefault 10.0.0.1 UGS\n"
                                               << QStringList{"10.0.0.1"};
}

void TestRoutingTable::parseDefaultGateways() {
    QFETCH(QString, output);
    QFETCH(QStringList, gateways);
    QCOMPARE(platform::macos::parseDefaultGateways(output), gateways);
}

void TestRoutingTable::isDefaultRouteChange_data() {
    QTest::addColumn<QString>("chunk");
    QTest::addColumn<bool>("change");
    QTest::newRow("add") << monitorMessage("RTM_ADD", kTunnel) << true;
    QTest::newRow("delete") << monitorMessage("RTM_DELETE", kRouter) << true;
    // The message still contains "Add Route" and two defaults, so this row shows that RTM_CHANGE
    // itself does not count.
    QTest::newRow("change is no add") << monitorMessage("RTM_CHANGE", kRouter) << false;
    // One "default" is not enough: here the destination is the default, but the netmask is
    // 255.0.0.0.
    QTest::newRow("default once") << "RTM_ADD: Add Route\n default 10.0.0.1 255.0.0.0\n" << false;
    // The kind and the two defaults may be spread over several lines, as they are in real monitor
    // output.
    QTest::newRow("across lines") << "RTM_DELETE\ndefault\n\ndefault" << true;
    // Order counts as well: both defaults have to follow the kind.
    QTest::newRow("defaults before the kind") << "default default RTM_ADD" << false;
    QTest::newRow("lower case") << "rtm_add default default" << false;
}

void TestRoutingTable::isDefaultRouteChange() {
    QFETCH(QString, chunk);
    QFETCH(bool, change);
    QCOMPARE(platform::macos::isDefaultRouteChange(chunk), change);
}

void TestRoutingTable::findDefaultRoute_data() {
    QTest::addColumn<QStringList>("defaults");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("gateway");
    // With an expected gateway the whole list is searched, so the tunnel is found in second place.
    // Without one, the next row gets the first default, the router.
    QTest::newRow("tunnel second, expected")
        << QStringList{kRouter, kTunnel} << kTunnel << true << kTunnel;
    QTest::newRow("tunnel second, none expected")
        << QStringList{kRouter, kTunnel} << "" << true << kRouter;
    QTest::newRow("expected missing") << QStringList{kRouter} << kTunnel << false << "";
    QTest::newRow("no default") << QStringList() << "" << false << "";
}

void TestRoutingTable::findDefaultRoute() {
    QFETCH(QStringList, defaults);
    QFETCH(QString, expected);
    QFETCH(bool, found);
    QFETCH(QString, gateway);
    tools_->setOutput("netstat", "rn", netstat(defaults));
    // The rows without a match expect an empty string, so this old value proves that the output is
    // cleared on failure too.
    QString out = "stale";
    QCOMPARE(RoutingTable::FindDefaultRoute(out, expected), found);
    QCOMPARE(out, gateway);
    // A single IPv4 query has to do; the list would also show a repeated call.
    QCOMPARE(tools_->runs("netstat"), QStringList{"-rn -f inet"});
}

void TestRoutingTable::hangingNetstatMeansNoRoute() {
    tools_->setOutput("netstat", "rn", netstat({kRouter}));
    // The sleep of 60 s is twice the limit checked below, so the call passes only by giving up on
    // the tool. The route in the prepared output must then not be reported.
    tools_->setSleep("netstat", "rn", 60);
    QElapsedTimer timer;
    timer.start();
    QString out;
    QVERIFY(!RoutingTable::FindDefaultRoute(out, QString()));
    QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
}

// The result tells whether a recovery was attempted, not whether it worked: a failing add still
// gives true. It is false when the first default is already the tunnel, even with the router
// listed behind it. An existing other default is deleted before the add; with no default there is
// nothing to delete.
void TestRoutingTable::recoverVpnDefaultRoute_data() {
    QTest::addColumn<QStringList>("defaults");
    QTest::addColumn<int>("addExitCode");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("routeRuns");
    QTest::newRow("already the tunnel")
        << QStringList{kTunnel, kRouter} << 0 << false << QStringList();
    QTest::newRow("another default") << QStringList{kRouter} << 0 << true
                                     << QStringList{"delete default", "add default " + kTunnel};
    QTest::newRow("no default") << QStringList() << 0 << true
                                << QStringList{"add default " + kTunnel};
    QTest::newRow("add fails") << QStringList() << 1 << true
                               << QStringList{"add default " + kTunnel};
}

void TestRoutingTable::recoverVpnDefaultRoute() {
    QFETCH(QStringList, defaults);
    QFETCH(int, addExitCode);
    QFETCH(bool, result);
    QFETCH(QStringList, routeRuns);
    tools_->setOutput("netstat", "rn", netstat(defaults));
    tools_->setExitCode("route", "add", addExitCode);
    // value(0) gives an empty string for an empty list, so the rows without a default expect no
    // delete message.
    if (defaults.value(0) == kRouter) {
        QTest::ignoreMessage(QtDebugMsg, "RoutingTable: \"default\" route deleted.");
    }
    if (!routeRuns.isEmpty()) {
        // Success and failure log the same text after different prefixes and at different levels,
        // so it is built once.
        const QByteArray line = "add route \"default\" \"" + kTunnel.toUtf8() + "\"";
        if (addExitCode == 0) {
            QTest::ignoreMessage(QtDebugMsg, "RoutingTable: " + line);
        } else {
            QTest::ignoreMessage(QtWarningMsg, "RoutingTable: failed to " + line);
        }
    }
    QCOMPARE(RoutingTable::recoverVpnDefaultRoute(kTunnel), result);
    QCOMPARE(tools_->runs("route"), routeRuns);
}

void TestRoutingTable::refusesGatewayThatIsNoAddress() {
    // With the router as default, an accepted gateway would lead to a delete first. The empty list
    // of route runs at the end thus also shows that the working route was left alone.
    tools_->setOutput("netstat", "rn", netstat({kRouter}));
    QTest::ignoreMessage(QtWarningMsg, "RoutingTable: refused default route through \"-n\"");
    QVERIFY(!RoutingTable::recoverVpnDefaultRoute("-n"));
    QTest::ignoreMessage(QtWarningMsg,
                         "RoutingTable: refused default route through \"10.0.0.1 -ifscope\"");
    QVERIFY(!RoutingTable::recoverVpnDefaultRoute("10.0.0.1 -ifscope"));
    QVERIFY(tools_->runs("route").isEmpty());
}

// A crash means that the link-local target is reachable while netstat shows no default route. Both
// other outcomes return false, and the expected log messages tell them apart.
void TestRoutingTable::isRoutingTableCrashed() {
    const auto linkLocal = configuration_->reachability("169.254.0.0:0");
    tools_->setOutput("netstat", "rn", netstat({}));
    linkLocal->flags = 0;
    QTest::ignoreMessage(QtDebugMsg,
                         "RoutingTable: check for routing table crash - connection isn't enabled");
    QVERIFY(!RoutingTable::isRoutingTableCrashed());
    // With the connection down the answer is settled early, so netstat must not even be run.
    QVERIFY(tools_->runs("netstat").isEmpty());

    linkLocal->flags = 2;
    QVERIFY(RoutingTable::isRoutingTableCrashed());

    tools_->setOutput("netstat", "rn", netstat({kRouter}));
    QTest::ignoreMessage(QtDebugMsg,
                         "RoutingTable: check for routing table crash - default route is found");
    QVERIFY(!RoutingTable::isRoutingTableCrashed());
}

void TestRoutingTable::startWatchingTwice() {
    tools_->setOutput("netstat", "rn", netstat({kRouter, kTunnel}));
    RoutingTable* table = RoutingTable::instance();
    QTest::ignoreMessage(QtDebugMsg, "RoutingTable: Default route: true \"10.8.0.1\"");
    QTest::ignoreMessage(QtDebugMsg, "RoutingTable: routing table watching is started.");
    table->startWatching(kTunnel);
    QVERIFY(table->isWatching());
    // The second start is ignored despite its different gateway: netstat has still run only once.
    table->startWatching("10.9.9.9");
    QCOMPARE(tools_->runs("netstat").size(), 1);
    // The monitor is started along with watching, but it is a process of its own, so its recorded
    // run is polled for.
    QTRY_COMPARE_WITH_TIMEOUT(tools_->runs("route"), QStringList{"monitor"}, 10000);

    QTest::ignoreMessage(QtDebugMsg, "RoutingTable: routing table watching is stopped.");
    table->stopWatching();
    table->stopWatching();
    QVERIFY(!table->isWatching());

    // With the tunnel missing from the table, watching still starts and merely logs that the
    // expected route was not found.
    tools_->setOutput("netstat", "rn", netstat({kRouter}));
    QTest::ignoreMessage(QtDebugMsg, "RoutingTable: Default route: false \"\"");
    QTest::ignoreMessage(QtDebugMsg, "RoutingTable: routing table watching is started.");
    table->startWatching(kTunnel);
}

void TestRoutingTable::refreshRules() {
    RoutingTable* table = RoutingTable::instance();
    // The service named here decides the key of the DNS entry: S1 leads to
    // State:/Network/Service/S1/DNS.
    tools_->setOutput("scutil", QString(), "<dictionary> {\n  PrimaryService : S1\n}\n");

    // The tunnel is still the default: no route command, DNS all the same.
    tools_->setOutput("netstat", "rn", netstat({kTunnel}));
    table->startWatching(kTunnel);
    QTest::ignoreMessage(QtDebugMsg, "RoutingTable: VPN default route is in place.");
    table->refreshDefaultRoute();
    QCOMPARE(tools_->runs("route"), QStringList{"monitor"});
    QVERIFY(tools_->scutilInput().contains("set State:/Network/Service/S1/DNS\n"));

    // A failed add is no recovery.
    tools_->setOutput("netstat", "rn", netstat({}));
    // With no default left, a refresh goes straight to the add, which now fails.
    tools_->setExitCode("route", "add", 1);
    QTest::ignoreMessage(QtWarningMsg, "RoutingTable: VPN default route is not recovered.");
    table->refreshDefaultRoute();
    // The two runs are the monitor and the failed add; no delete comes between them.
    QCOMPARE(tools_->runs("route").size(), 2);

    // Not watching, or the tunnel was not the default at start: nothing.
    table->stopWatching();
    table->refreshDefaultRoute();
    tools_->setOutput("netstat", "rn", netstat({kRouter}));
    table->startWatching(kTunnel);
    table->refreshDefaultRoute();
    // Still two runs: neither refresh touched the route, and the monitor was not launched again
    // for the second start.
    QCOMPARE(tools_->runs("route").size(), 2);
}

void TestRoutingTable::monitorRunsUntilDeinit() {
    RoutingTable* table = RoutingTable::instance();
    QSignalSpy changes(table, &RoutingTable::tableChanged);
    table->init();
    // A second init() must not launch a second monitor, which the list of runs below would show.
    table->init();
    QTRY_COMPARE_WITH_TIMEOUT(tools_->runs("route"), QStringList{"monitor"}, 10000);
    // Not watching: still reported.
    tools_->appendRouteMonitor(monitorMessage("RTM_ADD", kRouter));
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, 10000);
    table->deinit();
    // Gives the monitor time to end, so that the message appended next can only arrive if deinit()
    // left it running.
    QTest::qWait(300);
    tools_->appendRouteMonitor(monitorMessage("RTM_DELETE", kRouter));
    QTest::qWait(500);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(tools_->runs("route").size(), 1);
}

void TestRoutingTable::repairFollowsLastChange() {
    RoutingTable* table = RoutingTable::instance();
    QSignalSpy changes(table, &RoutingTable::tableChanged);
    tools_->setOutput("scutil", QString(), "<dictionary> {\n  PrimaryService : S1\n}\n");
    tools_->setOutput("netstat", "rn", netstat({kTunnel}));
    table->startWatching(kTunnel);
    QTRY_COMPARE_WITH_TIMEOUT(tools_->runs("route"), QStringList{"monitor"}, 10000);

    // Something else takes the default route over, in three steps.
    tools_->setOutput("netstat", "rn", netstat({kRouter}));
    QElapsedTimer sinceLastChange;
    for (int i = 1; i <= 3; ++i) {
        tools_->appendRouteMonitor(monitorMessage(i % 2 ? "RTM_DELETE" : "RTM_ADD", kRouter));
        // Started when the message is written, not when the change is noticed, so the time taken
        // to notice it only adds to the measured delay.
        sinceLastChange.start();
        QTRY_COMPARE_WITH_TIMEOUT(changes.count(), i, 10000);
        if (i < 3) {
            // The pause has to stay shorter than kRefreshDelayMs, or a repair would already fall
            // between two steps.
            QTest::qWait(1000);
        }
    }
    // Three runs in all: the monitor, then the delete and the add of one repair.
    QTRY_COMPARE_WITH_TIMEOUT(tools_->runs("route").size(), 3, 20000);
    // Not before the delay (a millisecond of rounding aside).
    QVERIFY2(sinceLastChange.elapsed() >= RoutingTable::kRefreshDelayMs - 5,
             qPrintable(QString::number(sinceLastChange.elapsed())));
    QCOMPARE(tools_->runs("route"),
             (QStringList{"monitor", "delete default", "add default " + kTunnel}));
    QTRY_VERIFY_WITH_TIMEOUT(tools_->scutilInput().contains("set State:/Network/Service/S1/DNS"),
                             10000);
    // One repair for the whole burst.
    QTest::qWait(2500);
    // The prepared netstat output goes on naming the router even after the repair, so a second
    // repair would add another delete and add and bring the count to 5.
    QCOMPARE(tools_->runs("route").size(), 3);
}

// Watching starts with the tunnel as default, so the reported change does make a repair due.
// Stopping before the delay is over has to cancel it.
void TestRoutingTable::noRepairWhenNotArmed() {
    RoutingTable* table = RoutingTable::instance();
    QSignalSpy changes(table, &RoutingTable::tableChanged);
    tools_->setOutput("netstat", "rn", netstat({kTunnel}));
    table->startWatching(kTunnel);
    QTRY_COMPARE_WITH_TIMEOUT(tools_->runs("route"), QStringList{"monitor"}, 10000);
    tools_->setOutput("netstat", "rn", netstat({kRouter}));
    tools_->appendRouteMonitor(monitorMessage("RTM_ADD", kRouter));
    QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, 10000);
    // The tunnel went down before the repair was due.
    table->stopWatching();
    // Waits a second past the time at which the repair would have run.
    QTest::qWait(RoutingTable::kRefreshDelayMs + 1000);
    QCOMPARE(tools_->runs("route"), QStringList{"monitor"});
}

QTEST_GUILESS_MAIN(TestRoutingTable)
#include "tst_routing_table.moc"
