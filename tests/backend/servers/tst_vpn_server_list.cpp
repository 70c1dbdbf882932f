/*
 * Checks how a server list with named clusters answers look-ups, picks a host for a cluster and
 * announces changes. The look-up tests load one shared fixture, rebuilt by init(), through set()
 * and then query the list; the tests of the closest host bring their own small lists in each row.
 * Clusters refer to servers by name only, so much of the data is about names that are missing,
 * empty or used twice. QtTest feeds each function from the function of the same name ending in
 * _data.
 */
#include "VpnServerList.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// Only name and host matter to these tests; the three remaining fields stay empty.
VpnServer server(const QString& name, const QString& host) {
    return VpnServer{name, host, QString(), QString(), QString()};
}

// Keeps order and duplicates, so a comparison also checks the order in which servers are returned.
QStringList hostsOf(const QList<VpnServer>& servers) {
    QStringList hosts;
    for (const VpnServer& s : servers) {
        hosts << s.host;
    }
    return hosts;
}
} // namespace

class TestVpnServerList : public QObject {
    Q_OBJECT
private slots:
    void init();
    void lookUps();
    void servers_data();
    void servers();
    void hasServer_data();
    void hasServer();
    void getClosestServerHost_data();
    void getClosestServerHost();
    void setAndAssignEmitUpdated();
    void copiesOutliveReplacement();

private:
    QList<VpnServer> servers_;
    QList<VpnCluster> clusters_;
};

// The odd entries are deliberate cases: a server without a name at index 2, two servers named b1
// with different hosts, c1 without a host, a cluster without a name, two clusters named A, and the
// listed name "missing" that no server has. Several tests below depend on these positions.
void TestVpnServerList::init() {
    servers_ = {server("a1", "h-a1"), server("a2", "h-a2"),     server("", "h-noname"),
                server("b1", "h-b1"), server("b1", "h-b1-dup"), server("c1", ""),
                server("x", "h-x")};
    clusters_ = {{"", "nameless", "", {"x"}},
                 {"A", "", "AT", {"a1", "missing", "a2"}},
                 {"E", "", "", {}},
                 {"B", "", "BE", {"b1"}},
                 {"A", "second A", "", {"b1"}},
                 {"M", "", "", {"missing"}}};
}

void TestVpnServerList::lookUps() {
    VpnServerList list;
    list.set(servers_, clusters_);
    QCOMPARE(list.findByName("b1").host, QString("h-b1"));
    // An empty name is looked up like any other and finds the server at index 2.
    QCOMPARE(list.findByName(""), servers_.at(2));
    QCOMPARE(list.findByName("B1"), VpnServerList::nullServer);
    QCOMPARE(list.findByHost("h-b1-dup").name, QString("b1"));
    // An empty host finds nothing here although c1 has one; hasServer() below does match it.
    QCOMPARE(list.findByHost(""), VpnServerList::nullServer);
    QCOMPARE(list.findByHost("H-A1"), VpnServerList::nullServer);
    QCOMPARE(list.indexFromHost("h-a2"), 1);
    QCOMPARE(list.indexFromHost(""), -1);
    QCOMPARE(list.indexFromHost("nowhere"), -1);
    // Both B and the second A list b1. B comes earlier in the cluster list, so it is the one
    // returned.
    QCOMPARE(list.findClusterByServer(list.findByName("b1")).name, QString("B"));
    QCOMPARE(list.findClusterByServer(list.findByName("x")).description, QString("nameless"));
    QCOMPARE(list.findClusterByServer(server("zzz", "h")), VpnServerList::nullCluster);
    QVERIFY(list.hasCluster("A"));
    QVERIFY(list.hasCluster(""));
    QVERIFY(!list.hasCluster("a"));
}

void TestVpnServerList::servers_data() {
    QTest::addColumn<QString>("cluster");
    QTest::addColumn<QStringList>("hosts");
    // The empty name means all servers, even though the fixture has a cluster with an empty name
    // that lists only x.
    QTest::newRow("empty name: all servers")
        << "" << QStringList{"h-a1", "h-a2", "h-noname", "h-b1", "h-b1-dup", "", "h-x"};
    QTest::newRow("skips names without server") << "A" << QStringList{"h-a1", "h-a2"};
    // The second A lists b1, so an h-b1 in this result would mean that clusters of the same name
    // were merged.
    QTest::newRow("first cluster of the name") << "A" << QStringList{"h-a1", "h-a2"};
    // B lists b1 once and two servers carry that name; only the earlier one, h-b1, is returned.
    QTest::newRow("duplicate names resolve to the first") << "B" << QStringList{"h-b1"};
    QTest::newRow("no such cluster") << "Z" << QStringList();
    QTest::newRow("cluster without servers") << "E" << QStringList();
    QTest::newRow("only missing names") << "M" << QStringList();
}

void TestVpnServerList::servers() {
    QFETCH(QString, cluster);
    QFETCH(QStringList, hosts);
    VpnServerList list;
    list.set(servers_, clusters_);
    QCOMPARE(hostsOf(list.servers(cluster)), hosts);
}

void TestVpnServerList::hasServer_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("cluster");
    QTest::addColumn<bool>("result");
    QTest::newRow("in cluster") << "h-a2"
                                << "A" << true;
    QTest::newRow("other cluster") << "h-b1"
                                   << "A" << false;
    // The second b1 cannot be reached through a cluster's names, but with an empty cluster the
    // whole server list is searched by host.
    QTest::newRow("any cluster") << "h-b1-dup"
                                 << "" << true;
    QTest::newRow("no cluster of the name") << "h-a1"
                                            << "Z" << false;
    QTest::newRow("empty host matches an empty host") << ""
                                                      << "" << true;
}

void TestVpnServerList::hasServer() {
    QFETCH(QString, host);
    QFETCH(QString, cluster);
    QFETCH(bool, result);
    VpnServerList list;
    list.set(servers_, clusters_);
    QCOMPARE(list.hasServer(host, cluster), result);
}

void TestVpnServerList::getClosestServerHost_data() {
    QTest::addColumn<QList<VpnServer>>("servers");
    QTest::addColumn<QList<VpnCluster>>("clusters");
    QTest::addColumn<QString>("cluster");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("result");
    // Server order and cluster order differ on purpose: a1 is first in the list while A names a2
    // first. A result of h-a2 therefore shows that the cluster's own order decided.
    const QList<VpnServer> s = {server("a1", "h-a1"), server("a2", "h-a2"), server("b1", "h-b1")};
    const QList<VpnCluster> c = {
        {"E", "", "", {}}, {"A", "", "", {"a2", "a1"}}, {"B", "", "", {"b1"}}};
    QTest::newRow("host in cluster") << s << c << "A"
                                     << "h-a1"
                                     << "h-a1";
    QTest::newRow("host outside cluster: cluster's first") << s << c << "A"
                                                           << "h-b1"
                                                           << "h-a2";
    QTest::newRow("no host: cluster's first") << s << c << "B"
                                              << ""
                                              << "h-b1";
    // With no such cluster, a host that is in the server list is kept as it is.
    QTest::newRow("unknown cluster, known host") << s << c << "Z"
                                                 << "h-b1"
                                                 << "h-b1";
    // E comes first but lists nothing, so it is passed over. A is the first cluster with names,
    // and its first name a2 gives h-a2.
    QTest::newRow("unknown cluster and host: first listing cluster") << s << c << "Z"
                                                                     << "nowhere"
                                                                     << "h-a2";
    // M is the first cluster with names, but "missing" has no server. The result is empty: the
    // search does not go on to A, where a1 would have given h-a1.
    QTest::newRow("first listing cluster names no server")
        << s << QList<VpnCluster>{{"M", "", "", {"missing"}}, {"A", "", "", {"a1"}}} << ""
        << "nowhere"
        << "";
    QTest::newRow("no clusters: first server") << s << QList<VpnCluster>() << ""
                                               << ""
                                               << "h-a1";
    QTest::newRow("nothing at all") << QList<VpnServer>() << QList<VpnCluster>() << "A"
                                    << "h"
                                    << "";
}

void TestVpnServerList::getClosestServerHost() {
    QFETCH(QList<VpnServer>, servers);
    QFETCH(QList<VpnCluster>, clusters);
    QFETCH(QString, cluster);
    QFETCH(QString, host);
    QFETCH(QString, result);
    VpnServerList list;
    list.set(servers, clusters);
    QCOMPARE(list.getClosestServerHost(cluster, host), result);
}

// Both ways of replacing the content, set() and assignment, must emit updated() once.
void TestVpnServerList::setAndAssignEmitUpdated() {
    VpnServerList list;
    VpnServerList other;
    QSignalSpy spy(&list, &VpnServerList::updated);
    // Calling set() by its name checks that the meta-object system knows it with exactly these
    // argument types. List and test live in the same thread, so the call is direct and the signal
    // has been counted when it returns.
    QVERIFY(QMetaObject::invokeMethod(&list, "set", Q_ARG(QList<VpnServer>, servers_),
                                      Q_ARG(QList<VpnCluster>, clusters_)));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(list.allServers(), servers_);
    // The spy stays attached, since assignment changes the content of the list object and not its
    // identity or connections.
    list = other;
    QCOMPARE(spy.count(), 2);
    QVERIFY(list.allServers().isEmpty());
    QVERIFY(list.clusters().isEmpty());
}

// Results taken from the list belong to the caller: emptying the list afterwards must not change a
// server or a list of servers fetched before.
void TestVpnServerList::copiesOutliveReplacement() {
    VpnServerList list;
    list.set(servers_, clusters_);
    const VpnServer found = list.findByName("a1");
    const QList<VpnServer> inA = list.servers("A");
    list.set({}, {});
    QCOMPARE(found.host, QString("h-a1"));
    QCOMPARE(inA.size(), 2);
}

QTEST_GUILESS_MAIN(TestVpnServerList)
#include "tst_vpn_server_list.moc"
