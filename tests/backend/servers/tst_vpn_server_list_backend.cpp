/*
 * Checks which server is proposed for the next VPN connection after some hosts have failed. Each
 * row gives servers, clusters, the failed hosts in order and an optional cluster, and expects one
 * host or the null server. With a cluster set the search stays inside it; without one, the
 * position of the last failed host and the failures counted per cluster decide where to go. The
 * remaining tests look at that count, at the debug messages and at the bounds of the cluster
 * search.
 */
#include "VpnServerListBackend.h"

#include <QtTest>

namespace {
// The host is the name with "h-" in front, so a failed host "h-a1" in the rows stands for server
// a1.
VpnServer server(const QString& name) {
    return VpnServer{name, "h-" + name, QString(), QString(), QString()};
}
} // namespace

class TestVpnServerListBackend : public QObject {
    Q_OBJECT
private slots:
    void findNextServerForReconnection_data();
    void findNextServerForReconnection();
    void createClusterListByFailedHosts();
    void limitIsLogged();
    void nextClusterOutOfRange();
};

void TestVpnServerListBackend::findNextServerForReconnection_data() {
    QTest::addColumn<QList<VpnServer>>("servers");
    QTest::addColumn<QList<VpnCluster>>("clusters");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<QString>("cluster");
    QTest::addColumn<QString>("next"); // host, empty for nullServer

    const QList<VpnServer> abc = {server("a1"), server("a2"), server("a3"),
                                  server("b1"), server("b2"), server("c1")};
    // B names b2 before b1, the reverse of the server list, so h-b2 as a result shows that the
    // cluster's order is used.
    const QList<VpnCluster> clusters = {
        {"A", "", "", {"a1", "a2", "a3"}}, {"B", "", "", {"b2", "b1"}}, {"C", "", "", {"c1"}}};

    // Three failed hosts end the search at once, although none of them is in A.
    QTest::newRow("limit reached") << abc << clusters << QStringList{"h-b1", "h-b2", "h-c1"} << "A"
                                   << "";
    // The limit counts entries of the failed list, even hosts that belong to no server.
    QTest::newRow("limit reached, no cluster")
        << abc << clusters << QStringList{"x", "y", "z"} << ""
        << "";
    QTest::newRow("cluster set, nothing failed: its first")
        << abc << clusters << QStringList() << "B"
        << "h-b2";
    QTest::newRow("cluster set, two of three failed")
        << abc << clusters << QStringList{"h-a1", "h-a2"} << "A"
        << "h-a3";
    // A and C still have untried servers, but a cluster that was asked for is not exchanged for
    // another.
    QTest::newRow("cluster set, all failed: never left")
        << abc << clusters << QStringList{"h-b1", "h-b2"} << "B"
        << "";
    QTest::newRow("unknown cluster") << abc << clusters << QStringList{"h-a1"} << "Z"
                                     << "";
    // One failure in a cluster of two does not rule it out, so its other server a1 is tried.
    QTest::newRow("no cluster, one failed in A of two")
        << QList<VpnServer>{server("a1"), server("a2"), server("b1")}
        << QList<VpnCluster>{{"A", "", "", {"a1", "a2"}}, {"B", "", "", {"b1"}}}
        << QStringList{"h-a2"} << ""
        << "h-a1";
    // The last failed host is a1 at index 0. Its followers a2 and a3 belong to A, which has two
    // failures, so b1 at index 3 is the first candidate; it leads to B, whose first name is b2.
    QTest::newRow("no cluster, two failed in A: A's followers skipped, B chosen")
        << abc << clusters << QStringList{"h-a3", "h-a1"} << ""
        << "h-b2";
    // a1 is at index 2 with nothing behind it, so the search turns back and meets c1 at index 1
    // before b1 at index 0.
    QTest::newRow("no cluster, last server in single-server A: backward pass")
        << QList<VpnServer>{server("b1"), server("c1"), server("a1")}
        << QList<VpnCluster>{{"A", "", "", {"a1"}}, {"B", "", "", {"b1"}}, {"C", "", "", {"c1"}}}
        << QStringList{"h-a1"} << ""
        << "h-c1";
    // The last entry gives the starting position. An unknown host has none, so nothing is chosen,
    // even though h-a1 before it is known.
    QTest::newRow("no cluster, last failed host unknown")
        << abc << clusters << QStringList{"h-a1", "nowhere"} << ""
        << "";
    QTest::newRow("no cluster, nothing failed: from the first server")
        << abc << clusters << QStringList() << ""
        << "h-a1";
    QTest::newRow("no cluster, no servers") << QList<VpnServer>() << clusters << QStringList() << ""
                                            << "";
    // x at index 0 is in no cluster, and n1 at index 1 leads to the cluster without a name, which
    // is passed over. b1 is the next one left.
    QTest::newRow("no cluster, host in no cluster, nameless cluster never chosen")
        << QList<VpnServer>{server("x"), server("n1"), server("b1")}
        << QList<VpnCluster>{{"", "", "", {"n1"}}, {"B", "", "", {"b1"}}} << QStringList{"h-x"}
        << ""
        << "h-b1";
    // B has lost its only server while A has lost one of two, so A stays eligible and a2 is its
    // untried server.
    QTest::newRow("no cluster, A with one of two failed is judged again")
        << QList<VpnServer>{server("a1"), server("a2"), server("b1")}
        << QList<VpnCluster>{{"A", "", "", {"a1", "a2"}}, {"B", "", "", {"b1"}}}
        << QStringList{"h-b1", "h-a1"} << ""
        << "h-a2";
    // a3 has not been tried, yet two failures rule A out when no cluster is set. With A set, the
    // same failures lead to a3, as in a row above.
    QTest::newRow("no cluster, two failed in each: none")
        << QList<VpnServer>{server("a1"), server("a2"), server("a3")}
        << QList<VpnCluster>{{"A", "", "", {"a1", "a2", "a3"}}} << QStringList{"h-a1", "h-a2"} << ""
        << "";
}

void TestVpnServerListBackend::findNextServerForReconnection() {
    QFETCH(QList<VpnServer>, servers);
    QFETCH(QList<VpnCluster>, clusters);
    QFETCH(QStringList, failed);
    QFETCH(QString, cluster);
    QFETCH(QString, next);
    VpnServerListBackend list;
    list.set(servers, clusters);
    const VpnServer result = list.findNextServerForReconnection(failed, cluster);
    QCOMPARE(result.host, next);
    // An empty host alone could also belong to a real server, so the whole value is compared with
    // the null server.
    if (next.isEmpty()) {
        QCOMPARE(result, VpnServerList::nullServer);
    }
}

// The first number of each pair counts failed hosts: a1 and a2 for A, and under the empty name x
// and "nowhere", which no cluster holds. B has no failure and gets no entry, hence the size of 2.
void TestVpnServerListBackend::createClusterListByFailedHosts() {
    VpnServerListBackend list;
    list.set({server("a1"), server("a2"), server("b1"), server("x")},
             {{"A", "", "", {"a1", "a2"}}, {"B", "", "", {"b1"}}});
    const auto map = list.createClusterListByFailedHosts({"h-a1", "h-x", "h-a2", "nowhere"});
    QCOMPARE(map.size(), 2);
    QCOMPARE(map.value("A"), qMakePair(2, 2));
    QCOMPARE(map.value(""), qMakePair(2, 4));
}

// ignoreMessage() makes the test fail if the message does not arrive, so the texts must match to
// the letter, blanks included. The list is still empty at the first call, so only the message
// shows that the limit was the reason.
void TestVpnServerListBackend::limitIsLogged() {
    VpnServerListBackend list;
    QTest::ignoreMessage(QtDebugMsg, "VPN re-connection: limit(= 3 ) of the failed vpn instances "
                                     "is reached so vpn reconnection was breaked");
    QCOMPARE(list.findNextServerForReconnection({"a", "b", "c"}, "A"), VpnServerList::nullServer);
    // The only server of the only cluster is the failed one, so the search reports first that no
    // cluster is set and then that none was found.
    list.set({server("a1")}, {{"A", "", "", {"a1"}}});
    QTest::ignoreMessage(QtDebugMsg, "VPN re-connection: cluster is not set, clarify it");
    QTest::ignoreMessage(QtDebugMsg,
                         "VPN re-connection: next cluster for re-connection was not found");
    QCOMPARE(list.findNextServerForReconnection({"h-a1"}, ""), VpnServerList::nullServer);
    QTest::ignoreMessage(QtDebugMsg,
                         "VPN re-connection: find next available instance in the cluster = \"A\"");
    QCOMPARE(list.findNextServerForReconnection({}, "A").host, QString("h-a1"));
}

// The first argument is an index into the server list. With one server, -1 and 1 lie outside and
// give an empty name; 0 leads to a1 and its cluster A.
void TestVpnServerListBackend::nextClusterOutOfRange() {
    VpnServerListBackend list;
    list.set({server("a1")}, {{"A", "", "", {"a1"}}});
    QCOMPARE(list.getNextClusterDueToFailedServersAndClusters(-1, {}, {}), QString());
    QCOMPARE(list.getNextClusterDueToFailedServersAndClusters(1, {}, {}), QString());
    QCOMPARE(list.getNextClusterDueToFailedServersAndClusters(0, {}, {}), QString("A"));
}

QTEST_GUILESS_MAIN(TestVpnServerListBackend)
#include "tst_vpn_server_list_backend.moc"
