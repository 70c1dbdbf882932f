// Who may use the control port: the service's owner from SUDO_UID, the rule,
// and the peer's user read from the kernel's socket table for real loopback
// connections of this test's user and of another user.
#include "ControlAccess.h"
#include "SocketTable.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {
// An id other than root's. It serves as both user and group for setpriv, and as the uid that
// peerUser must then report.
constexpr uid_t kOtherUser = 4302;
constexpr int kWaitMs = 10000;
} // namespace

class TestControlAccess : public QObject {
    Q_OBJECT
private slots:
    void owner_data();
    void owner();
    void mayConnect_data();
    void mayConnect();
    void socketNoProcessHoldsHasNoUser();
    void peerUser_data();
    void peerUser();
    void unknownSocket();
};

void TestControlAccess::owner_data() {
    QTest::addColumn<uint>("realUid");
    QTest::addColumn<QByteArray>("sudoUid"); // "-": not set
    QTest::addColumn<uint>("owner");
    QTest::newRow("root") << 0u << QByteArray("-") << 0u;
    QTest::newRow("root through sudo") << 0u << QByteArray("1000") << 1000u;
    QTest::newRow("sudo from root") << 0u << QByteArray("0") << 0u;
    QTest::newRow("a user") << 1000u << QByteArray("-") << 1000u;
    // Anybody may put SUDO_UID in the environment of a program of their own.
    QTest::newRow("a user naming root") << 1000u << QByteArray("0") << 1000u;
    QTest::newRow("a user naming another") << 1000u << QByteArray("1001") << 1000u;
    // A parse that stopped at the first bad character would yield user 12; the row wants the whole
    // value refused and the real uid, 0, kept.
    QTest::newRow("root, not a number") << 0u << QByteArray("12ab") << 0u;
    QTest::newRow("root, empty") << 0u << QByteArray("") << 0u;
    QTest::newRow("root, negative") << 0u << QByteArray("-5") << 0u;
    // 4294967295 is 2^32 - 1, the same bits as uid_t(-1), which calls such as setreuid take for
    // "leave unchanged". It parses as a number and still cannot be an owner.
    QTest::newRow("root, no user's id") << 0u << QByteArray("4294967295") << 0u;
}

void TestControlAccess::owner() {
    QFETCH(uint, realUid);
    QFETCH(QByteArray, sudoUid);
    QFETCH(uint, owner);
    // The marker turns into a null pointer, as getenv gives for an unset variable, while the row
    // with the empty text still passes a valid pointer to "". Both cases therefore reach ownerFrom
    // separately.
    const char* named = sudoUid == "-" ? nullptr : sudoUid.constData();
    QCOMPARE(uint(ControlAccess::ownerFrom(uid_t(realUid), named)), owner);
}

void TestControlAccess::mayConnect_data() {
    QTest::addColumn<uint>("user");
    QTest::addColumn<uint>("owner");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("root") << 0u << 1000u << true;
    QTest::newRow("the owner") << 1000u << 1000u << true;
    QTest::newRow("another user") << 1001u << 1000u << false;
    // With owner 0 the rule admits root alone: 1000 is neither 0 nor the owner.
    QTest::newRow("a user of a root-started service") << 1000u << 0u << false;
}

void TestControlAccess::mayConnect() {
    QFETCH(uint, user);
    QFETCH(uint, owner);
    QFETCH(bool, allowed);
    QCOMPARE(ControlAccess::mayConnect(uid_t(user), uid_t(owner)), allowed);
}

void TestControlAccess::socketNoProcessHoldsHasNoUser() {
    // The kernel names closed and orphaned sockets as root's.
    QCOMPARE(ControlAccess::holder(TcpSocketRecord{0, 0, 4}), std::optional<uid_t>());
    QCOMPARE(ControlAccess::holder(TcpSocketRecord{1000, 81234, 1}), std::optional<uid_t>(1000));
    // Uid 0 with a nonzero second field is root's own socket. Taking uid 0 itself for "no user"
    // would pass the first check and fail this one.
    QCOMPARE(ControlAccess::holder(TcpSocketRecord{0, 81234, 1}), std::optional<uid_t>(0));
}

void TestControlAccess::peerUser_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("known");
    QTest::newRow("this test's own connection") << "self" << true;
    QTest::newRow("another user's connection") << "other" << true;
    QTest::newRow("a connection its peer closed") << "closed" << false;
}

void TestControlAccess::peerUser() {
    QFETCH(QString, peer);
    QFETCH(bool, known);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTcpSocket own;
    QProcess other;
    uid_t expected = ::geteuid();
    if (peer == "other") {
        if (::geteuid() != 0) {
            QSKIP("another user's process needs root");
        }
        expected = kOtherUser;
        // bash's /dev/tcp, run as that user, holds the connection open.
        other.start("setpriv", {QString("--reuid=%1").arg(kOtherUser),
                                QString("--regid=%1").arg(kOtherUser), "--clear-groups", "bash",
                                "-c", "exec 3<>/dev/tcp/127.0.0.1/$1 && exec timeout 30 cat <&3",
                                "peer", QString::number(server.serverPort())});
        QVERIFY(other.waitForStarted(kWaitMs));
    } else {
        own.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(own.waitForConnected(kWaitMs));
    }
    QVERIFY(server.waitForNewConnection(kWaitMs));
    std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
    QVERIFY(accepted);
    if (peer == "closed") {
        // The accepted end stays open, so the lookup meets a connection whose client socket has no
        // process behind it.
        own.close();
    }

    QString error;
    const std::optional<uid_t> user = ControlAccess::peerUser(*accepted, &error);
    QCOMPARE(user.has_value(), known);
    if (known) {
        QCOMPARE(*user, expected);
    } else {
        QVERIFY(!error.isEmpty());
    }
    // Dropping the accepted end ends the other user's cat. Without it the wait below would give up
    // after 10 seconds, while timeout lets cat run for 30.
    accepted->abort();
    if (peer == "other") {
        QVERIFY(other.waitForFinished(kWaitMs));
    }
}

void TestControlAccess::unknownSocket() {
    QString error;
    QVERIFY(!SocketTable::find(QHostAddress::LocalHost, 1, QHostAddress::LocalHost, 2, &error));
    QVERIFY(!error.isEmpty());
    // An IPv4 and an IPv6 address cannot be the two ends of one table entry, so mixed families
    // must find nothing as well.
    QVERIFY(!SocketTable::find(QHostAddress::LocalHost, 1, QHostAddress::LocalHostIPv6, 2, &error));
}

QTEST_GUILESS_MAIN(TestControlAccess)
#include "tst_control_access.moc"
