// VpnMgmt's reading of the management interface, fed through its real socket
// by a QTcpServer standing in for openvpn: lines from the recorded sessions
// and malformed ones, whole, split and joined.

#include "openvpn_manager.h"
#include "OpenVpnProcess.h"
#include "paths.h"
#include "VpnMgmt.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Every message logged during the run, in order. Several tests wait for a line here, check that
// one is absent or count repeats, so the texts they look for must equal VpnMgmt's messages to the
// letter.
QStringList g_logLines;
// Set by initTestCase to the handler that captureMessage replaced, so that messages still reach
// QtTest's own output.
QtMessageHandler g_previousHandler = nullptr;
// Runs on each line as it is logged, before the code that logged it goes on.
std::function<void(const QString&)> g_onLine;

// Stores the line before calling the hook, so a hook that looks into g_logLines already finds the
// line it was called for. The previous handler comes last.
void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    g_logLines << text;
    if (g_onLine) {
        g_onLine(text);
    }
    g_previousHandler(type, context, text);
}

// A loopback port held by a bound socket that does not listen: connections
// are refused, and no other test can take the port meanwhile.
class HeldPort {
public:
    // Binds with port 0, so the kernel picks a free port, and getsockname reads back which one. If
    // any step fails, m_port stays 0, which the tests check before they use the port.
    HeldPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            m_port = ntohs(address.sin_port);
        }
    }
    ~HeldPort() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    // The destructor closes the descriptor, so a copy would close it a second time.
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    quint16 port() const { return m_port; }
    // From here on the kernel completes incoming connections by itself. Nobody calls accept, which
    // is enough for a client that just has to see its socket connect.
    bool listen() { return ::listen(m_fd, 1) == 0; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

// What openvpn would be: asks for the management password, then sends what
// the test gives it and keeps what it receives.
class FakeOpenVpn : public QObject {
public:
    // With askPassword false it stays silent after the connection, like a foreign program that
    // happens to own the port. The port is chosen by the system. A later connection replaces
    // m_peer, so send() and onRead() work with the latest one.
    explicit FakeOpenVpn(bool askPassword = true)
        : m_askPassword(askPassword) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_peer = m_server.nextPendingConnection();
            connect(m_peer, &QTcpSocket::readyRead, this, [this] { onRead(); });
            if (m_askPassword) {
                // The prompt has no line end, so the client has to recognise it without waiting
                // for a complete line.
                m_peer->write("ENTER PASSWORD:");
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Means "logged in" when a password is asked for, and merely "connected" otherwise. Tests must
    // wait for it before send(), because m_peer is null until a client has connected.
    bool ready() const { return m_peer && (!m_askPassword || m_loggedIn); }
    // The flush hands the bytes to the system at once, so that chunks sent one after another are
    // not gathered into one write.
    void send(const QByteArray& bytes) {
        m_peer->write(bytes);
        m_peer->flush();
    }
    QByteArray received;
    QByteArray passwordLine;

private:
    // Sorts incoming bytes by phase: up to the line feed that ends the password they go to
    // passwordLine, afterwards to received. The password is not checked here, any line is
    // accepted; lines() compares it. A command sent too early would therefore show up in
    // passwordLine.
    void onRead() {
        const QByteArray bytes = m_peer->readAll();
        if (m_askPassword && !m_loggedIn) {
            passwordLine += bytes;
            if (passwordLine.endsWith('\n')) {
                m_loggedIn = true;
                m_peer->write("SUCCESS: password is correct\r\n");
            }
            return;
        }
        received += bytes;
    }
    QTcpServer m_server;
    QTcpSocket* m_peer = nullptr;
    bool m_askPassword;
    bool m_loggedIn = false;
};

// Records VpnMgmt's signals as short texts in arrival order.
QStringList* recordEvents(VpnMgmt& mgmt, QObject* context) {
    // The caller owns the list and must keep it alive while VpnMgmt can still emit, since the
    // lambdas write to it through a bare pointer. States are recorded as the numbers of the
    // VpnState enumerators, so renumbering that enum changes the expected texts in the rows.
    auto* events = new QStringList;
    QObject::connect(&mgmt, &VpnMgmt::vpnState, context,
                     [events](VpnState s) { *events << QString("state %1").arg(int(s)); });
    QObject::connect(&mgmt, &VpnMgmt::tunnelUp, context,
                     [events](const QString& gw) { *events << "up " + gw; });
    QObject::connect(&mgmt, &VpnMgmt::tunnelDown, context, [events] { *events << "down"; });
    QObject::connect(&mgmt, &VpnMgmt::vpnStatisticsReceived, context, [events](VpnStatistic s) {
        *events << QString("stats %1 %2").arg(s.bytesRead).arg(s.bytesWritten);
    });
    QObject::connect(&mgmt, &VpnMgmt::vpnUnexpectedShutDown, context,
                     [events] { *events << "unexpected"; });
    QObject::connect(&mgmt, &VpnMgmt::connectionToVpnProcessFailed, context,
                     [events] { *events << "failed"; });
    return events;
}

// Ends every row: its event is one that no row expects, so a row's own events
// cannot end the wait early, however its lines arrive.
const QByteArray kSentinel =
    "OpenVPN STATISTICS\r\nTCP/UDP read bytes,9090\r\nTCP/UDP write bytes,9191\r\nEND\r\n";
// Must stay in step with kSentinel: its read counter 9090 and write counter 9191 pass through the
// "stats %1 %2" format in recordEvents. A row must not use this pair itself.
const QString kSentinelEvent = QStringLiteral("stats 9090 9191");

} // namespace

class TestVpnMgmt : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void lines_data();
    void lines();
    void credentialLines_data();
    void credentialLines();
    void firstInfoWaitsAndDefersTheRest();
    void credentialsAfterEarlyRequestAndOneResend();
    void portWithoutPasswordPromptIsNotBelieved();
    void stopBeforeThePasswordIsAcceptedIsSentAfterIt();
    void portOpensOnThirdAttempt();
    void portNeverOpens();

private:
    QTemporaryDir m_data;
};

void TestVpnMgmt::initTestCase() {
    g_previousHandler = qInstallMessageHandler(captureMessage);
    QVERIFY(m_data.isValid());
    // The directory is redirected before the password is written, so that the test works on its
    // own data and not on that of an installed service.
    paths::set_app_data_directory(QDir(m_data.path()));
    QVERIFY(openvpn_manager::writeManagementPassword());
    // Credentials go out only while our openvpn runs: a sleeping stand-in that
    // the service started and holds plays it.
    QVERIFY(QDir(m_data.path()).mkdir("app"));
    QFile standIn(m_data.path() + "/app/openvpn");
    QVERIFY(standIn.open(QIODevice::WriteOnly));
    // The loop does not end by itself, so the process lives until cleanupTestCase terminates it.
    standIn.write("#!/bin/sh\nwhile :; do sleep 1; done\n");
    // Closing writes out QFile's buffer, and Linux refuses to execute a file that is still open
    // for writing.
    standIn.close();
    QVERIFY(standIn.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    paths::set_app_directory(QDir(m_data.path() + "/app"));
    QString error;
    QVERIFY2(OpenVpnProcess::start(paths::appFolder(), "openvpn", {}, &error), qPrintable(error));
}

void TestVpnMgmt::cleanupTestCase() {
    OpenVpnProcess::terminate();
    QVERIFY(OpenVpnProcess::waitForEnd(10000));
}

void TestVpnMgmt::init() {
    // Otherwise a line from an earlier case could satisfy a wait or spoil a count, such as the
    // exact six connection attempts in portNeverOpens.
    g_logLines.clear();
    g_onLine = nullptr; // a case that failed half-way may have left one
}

// Each row gives the chunks to send one by one, whether credentials are set beforehand, the events
// expected in order, and the exact bytes VpnMgmt must write after the login. The column types must
// match the QFETCH lines in lines().
void TestVpnMgmt::lines_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<bool>("authSet");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QByteArray>("written");

    const QByteArray connected =
        ">STATE:1797461312,CONNECTED,SUCCESS,10.8.0.2,127.0.0.1,31194,127.0.0.1,35674\r\n";
    // The block also carries TUN/TAP and Auth counters. The expected "stats 2128 1999" shows that
    // just the two TCP/UDP lines count.
    const QByteArray stats = "OpenVPN STATISTICS\r\nUpdated,2026-12-16 22:48:37\r\n"
                             "TUN/TAP read bytes,0\r\nTUN/TAP write bytes,0\r\n"
                             "TCP/UDP read bytes,2128\r\nTCP/UDP write bytes,1999\r\n"
                             "Auth read bytes,48\r\nEND\r\n";
    const QByteArray none;
    // The answer to the password s"e c\r, where \r is a backslash and a letter, not a carriage
    // return. Quote and backslash each get a backslash in front, which gives s\"e c\\r on the
    // wire.
    const QByteArray creds = "username \"Auth\" \"alice\"\npassword \"Auth\" \"s\\\"e c\\\\r\"\n";
    // The return type is spelled out because a lambda would otherwise return by value, and the
    // data must be streamed into the row that QtTest keeps.
    auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

    row("connected") << QByteArrayList{connected} << false << QStringList{"state 1"} << none;
    row("connected, route error")
        << QByteArrayList{">STATE:1797465559,CONNECTED,ROUTE_ERROR,10.8.0.2,127.0.0.1,1195,,\r\n"}
        << false << QStringList{"state 7"} << none;
    // Five lines in one write give five events: equal states in a row are each reported, not
    // merged.
    row("connecting states")
        << QByteArrayList{">STATE:1,TCP_CONNECT,,,,,,\r\n>STATE:1,WAIT,,,,,,\r\n>STATE:1,AUTH,,,,,,"
                          "\r\n>STATE:1,ASSIGN_IP,,10.8.0.2,,,,\r\n>STATE:1,GET_CONFIG,,,,,,\r\n"}
        << false << QStringList{"state 0", "state 0", "state 0", "state 0", "state 0"} << none;
    // For EXITING the field after the name decides the state: SIGTERM gives 2 here, the rows below
    // give 3 or 6 for other reasons.
    row("exiting sigterm") << QByteArrayList{">STATE:1,EXITING,SIGTERM,,,,,\r\n"} << false
                           << QStringList{"state 2"} << none;
    row("exiting connection-reset") << QByteArrayList{">STATE:1,EXITING,connection-reset,,,,,\r\n"}
                                    << false << QStringList{"state 3"} << none;
    row("exiting init_instance") << QByteArrayList{">STATE:1,EXITING,init_instance,,,,,\r\n"}
                                 << false << QStringList{"state 6"} << none;
    // OpenVPN 2.6 names a refused password and an unreachable server so.
    row("exiting auth-failure") << QByteArrayList{">STATE:1,EXITING,auth-failure,,,,,\r\n"} << false
                                << QStringList{"state 3"} << none;
    row("exiting connection-failed")
        << QByteArrayList{">STATE:1,EXITING,connection-failed,,,,,\r\n"} << false
        << QStringList{"state 6"} << none;
    // Lines of the state history come without the ">STATE:" prefix and are still read as states.
    // The closing END belongs to no statistics block and gives no event.
    row("history lines") << QByteArrayList{"SUCCESS: real-time state notification set to ON\r\n"
                                           "1797465551,CONNECTING,,,,,,\r\n"
                                           "1797465552,EXITING,init_instance,,,,\r\nEND\r\n"}
                         << false << QStringList{"state 0", "state 6"} << none;
    // The name and result would mean state 1, but a line of three fields is too short and is
    // dropped.
    row("state with three fields")
        << QByteArrayList{">STATE:1,CONNECTED,SUCCESS\r\n"} << false << QStringList{} << none;
    row("unknown state name") << QByteArrayList{">STATE:1,RESOLVE,,,,,,\r\n"} << false
                              << QStringList{} << none;
    // The log line and the fatal line describe the same failure, and together they must give a
    // single event.
    row("fatal") << QByteArrayList{">LOG:1797461642,F,Cannot load CA certificate file\r\n"
                                   ">FATAL:Cannot load CA certificate file WORK/bad-ca.crt\r\n"}
                 << false << QStringList{"state 6"} << none;
    row("verification failed")
        << QByteArrayList{">PASSWORD:Verification Failed: 'Auth' ['reason']\r\n"} << false
        << QStringList{"state 3"} << none;
    row("gateway only after up")
        << QByteArrayList{">UPDOWN:ENV,route_vpn_gateway=10.9.9.9\r\n>UPDOWN:UP\r\n"
                          ">UPDOWN:ENV,dev=tun1\r\n>UPDOWN:ENV,route_vpn_gateway=10.8.0.1\r\n"
                          ">UPDOWN:ENV,END\r\n>UPDOWN:DOWN\r\n"
                          ">UPDOWN:ENV,route_vpn_gateway=10.7.7.7\r\n"}
        << false << QStringList{"up 10.8.0.1", "down"} << none;
    row("statistics") << QByteArrayList{stats} << false << QStringList{"stats 2128 1999"} << none;
    row("statistics without write counter")
        << QByteArrayList{"OpenVPN STATISTICS\r\nTCP/UDP read bytes,77\r\nEND\r\n"} << false
        << QStringList{"stats 77 0"} << none;
    // A second header starts afresh: the write counter 2 of the first block is forgotten, so the
    // result is 3 and 0, not 3 and 2.
    row("statistics restarted inside the block")
        << QByteArrayList{"OpenVPN STATISTICS\r\nTCP/UDP read bytes,1\r\nTCP/UDP write bytes,2\r\n"
                          "OpenVPN STATISTICS\r\nTCP/UDP read bytes,3\r\nEND\r\n"}
        << false << QStringList{"stats 3 0"} << none;
    // Messages starting with ">" may fall inside a block. The state is reported at once while the
    // block stays open, and the unreadable write counter "x" counts as 0.
    row("statistics interrupted by messages")
        << QByteArrayList{"OpenVPN STATISTICS\r\nTCP/UDP read bytes,5\r\n>BYTECOUNT:2056,1999\r\n" +
                          connected + "TCP/UDP write bytes,x\r\nEND\r\n"}
        << false << QStringList{"state 1", "stats 5 0"} << none;
    // Without END nothing is reported. The sentinel's header then opens a new block, so the 5 read
    // here must not leak into it.
    row("statistics never closed")
        << QByteArrayList{"OpenVPN STATISTICS\r\nTCP/UDP read bytes,5\r\n"} << false
        << QStringList{} << none;
    // The length 7 is given explicitly because the data starts with a zero byte, at which a plain
    // string literal would end. The last chunk is a single line of 100000 commas, that is 100001
    // empty fields.
    row("garbage") << QByteArrayList{QByteArray("\x00\xff\xfe,\x01\r\n", 7), ">GARBAGE\r\n",
                                     ">:\r\n>STATE:\r\n,,,\r\n,,,,\r\nabc,def\r\nEND\r\n",
                                     "SUCCESS: pid=20221\r\n\r\n   \r\n>UPDOWN:\r\n>PASSWORD:\r\n",
                                     QByteArray(100000, ',') + "\r\n"}
                   << false << QStringList{} << none;
    // The cuts fall inside lines: the first after ">STAT", the last in the "Updated" line of the
    // statistics. The third chunk joins the end of one message to the start of the next.
    row("split reads") << QByteArrayList{connected.left(5), connected.mid(5, 30),
                                         connected.mid(35) + stats.left(40), stats.mid(40)}
                       << false << QStringList{"state 1", "stats 2128 1999"} << none;
    // Everything arrives in one write with bare line feeds, so a line may end with or without a
    // carriage return.
    row("joined reads, lf only")
        << QByteArrayList{QByteArray(connected + stats + connected).replace("\r\n", "\n")} << false
        << QStringList{"state 1", "stats 2128 1999", "state 1"} << none;
    // The two SUCCESS lines confirm the credentials, which must therefore be written exactly once.
    row("credential request")
        << QByteArrayList{">PASSWORD:Need 'Auth' username/password\r\n"
                          "SUCCESS: 'Auth' username entered, but not yet verified\r\n"
                          "SUCCESS: 'Auth' password entered, but not yet verified\r\n"}
        << true << QStringList{} << creds;
    // One cut goes through the name 'Auth', the other between carriage return and line feed. The
    // answer may go out just once, after the line is complete.
    row("credential request split")
        << QByteArrayList{">PASSWORD:Need 'Au", "th' username/password\r", "\n"} << true
        << QStringList{} << creds;
    row("credential request without credentials")
        << QByteArrayList{">PASSWORD:Need 'Auth' username/password\r\n"} << false << QStringList{}
        << none;
    // Credentials are set, yet a request for anything other than 'Auth' must not be answered with
    // them.
    row("other password request") << QByteArrayList{">PASSWORD:Need 'Private Key' password\r\n"}
                                  << true << QStringList{} << none;
}

// Plays one row: log in, send the chunks, then the sentinel, and wait until the sentinel's event
// arrives. Lines are handled in order, so by then all events of the row have been recorded.
void TestVpnMgmt::lines() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(bool, authSet);
    QFETCH(QStringList, events);
    QFETCH(QByteArray, written);

    FakeOpenVpn openvpn;
    VpnMgmt mgmt;
    QScopedPointer<QStringList> seen(recordEvents(mgmt, this));
    if (authSet) {
        mgmt.setAuth("alice", "s\"e c\\r");
    }
    mgmt.start("127.0.0.1", openvpn.port());
    QTRY_VERIFY_WITH_TIMEOUT(openvpn.ready(), 5000);
    QCOMPARE(openvpn.passwordLine, openvpn_manager::managementPassword().toLatin1() + "\n");
    for (const QByteArray& chunk : chunks) {
        openvpn.send(chunk);
        // Runs the event loop between chunks, so that VpnMgmt can read each one before the next is
        // sent.
        QTest::qWait(20);
    }
    openvpn.send(kSentinel);
    QTRY_VERIFY_WITH_TIMEOUT(seen->endsWith(kSentinelEvent), 5000);
    // Drops the sentinel's own event, so that what remains is the row's.
    seen->removeLast();
    QCOMPARE(*seen, events);
    QTRY_COMPARE_WITH_TIMEOUT(openvpn.received, written, 2000);
    mgmt.stop();
}

void TestVpnMgmt::credentialLines_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("lines");
    QTest::newRow("plain") << "alice"
                           << "secret"
                           << QByteArray(
                                  "username \"Auth\" \"alice\"\npassword \"Auth\" \"secret\"\n");
    // The "%1" must come out unchanged; it would be taken for a place marker if the password went
    // through a further QString::arg.
    QTest::newRow("blank, quote, backslash, percent")
        << "a b"
        << "x\"y\\z %1"
        << QByteArray("username \"Auth\" \"a b\"\npassword \"Auth\" \"x\\\"y\\\\z %1\"\n");
    // An empty string is a valid value and is sent as "". The row "unset password" uses a null
    // QString instead, for which no lines are made.
    QTest::newRow("empty values") << ""
                                  << ""
                                  << QByteArray("username \"Auth\" \"\"\npassword \"Auth\" \"\"\n");
    // As typed, in UTF-8: also what Latin-1 has no letter for.
    QTest::newRow("umlaut") << QString::fromUtf8("j\xc3\xb6rg") << "pw"
                            << QByteArray(
                                   "username \"Auth\" \"j\xc3\xb6rg\"\npassword \"Auth\" \"pw\"\n");
    QTest::newRow("euro sign and cyrillic")
        << "alice" << QString::fromUtf8("\xe2\x82\xac \xd0\xb6")
        << QByteArray("username \"Auth\" \"alice\"\npassword \"Auth\" \"\xe2\x82\xac \xd0\xb6\"\n");
    // A line break would end the command early, and the rest would be read as a command of its
    // own. No lines at all are produced then, not even the one for the user name.
    QTest::newRow("line feed in password") << "alice"
                                           << "a\nb" << QByteArray();
    QTest::newRow("carriage return in user") << "al\rice"
                                             << "pw" << QByteArray();
    QTest::newRow("unset password") << "alice" << QString() << QByteArray();
}

void TestVpnMgmt::credentialLines() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, lines);
    QCOMPARE(VpnMgmt::credentialLines(user, password), lines);
}

// Two INFO lines are mixed with two states. Both states must be reported, and "state on 1" must be
// written once, not once per INFO line.
void TestVpnMgmt::firstInfoWaitsAndDefersTheRest() {
    FakeOpenVpn openvpn;
    VpnMgmt mgmt;
    QScopedPointer<QStringList> seen(recordEvents(mgmt, this));
    mgmt.start("127.0.0.1", openvpn.port());
    QTRY_VERIFY_WITH_TIMEOUT(openvpn.ready(), 5000);
    openvpn.send(">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info\r\n"
                 ">STATE:1,WAIT,,,,,,\r\n>INFO:again\r\n>STATE:1,AUTH,,,,,,\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(seen->size(), 2, 5000);
    QCOMPARE(*seen, (QStringList{"state 0", "state 0"}));
    // Long enough for a second command to show up, if the second INFO line caused one.
    QTest::qWait(1500);
    QCOMPARE(openvpn.received, QByteArray("state on 1\n"));
    mgmt.stop();
}

// Three phases on one connection: a request that comes before the credentials, a repeated request
// that is not confirmed, and a request after the tunnel went down.
void TestVpnMgmt::credentialsAfterEarlyRequestAndOneResend() {
    FakeOpenVpn openvpn;
    VpnMgmt mgmt;
    mgmt.start("127.0.0.1", openvpn.port());
    QTRY_VERIFY_WITH_TIMEOUT(openvpn.ready(), 5000);
    openvpn.send(">PASSWORD:Need 'Auth' username/password\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(
        g_logLines.contains("VpnMgmt: Cannot set username/password: dont have yet"), 5000);
    // The request is still open, so setting the credentials answers it without openvpn asking
    // again.
    mgmt.setAuth("alice", "pw");
    const QByteArray creds = VpnMgmt::credentialLines("alice", "pw");
    QTRY_COMPARE_WITH_TIMEOUT(openvpn.received, creds, 5000);
    QTest::qWait(2500); // no accept timer on this path
    QCOMPARE(openvpn.received, creds);

    // Asked again and never told that the password arrived: one resend.
    openvpn.received.clear();
    openvpn.send(">PASSWORD:Need 'Auth' username/password\r\n");
    // The first copy answers the request, the second is the resend. The quiet wait that follows
    // shows that it is not repeated further.
    QTRY_COMPARE_WITH_TIMEOUT(openvpn.received, creds + creds, 5000);
    QTest::qWait(2500);
    QCOMPARE(openvpn.received, creds + creds);

    // "UPDOWN" "DOWN" forgets them.
    openvpn.received.clear();
    // The awaited message was already logged in the first phase; without clearing, the wait below
    // would succeed at once.
    g_logLines.clear();
    openvpn.send(">UPDOWN:DOWN\r\n>PASSWORD:Need 'Auth' username/password\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(
        g_logLines.contains("VpnMgmt: Cannot set username/password: dont have yet"), 5000);
    QCOMPARE(openvpn.received, QByteArray());
    mgmt.stop();
}

void TestVpnMgmt::portWithoutPasswordPromptIsNotBelieved() {
    FakeOpenVpn impostor(false);
    VpnMgmt mgmt;
    QScopedPointer<QStringList> seen(recordEvents(mgmt, this));
    mgmt.setAuth("alice", "secret");
    mgmt.start("127.0.0.1", impostor.port());
    QTRY_VERIFY_WITH_TIMEOUT(impostor.ready(), 5000);
    // After a proper login these lines would bring out the credentials and a "state 1" event.
    impostor.send(">PASSWORD:Need 'Auth' username/password\r\n>STATE:1,CONNECTED,SUCCESS,,,,\r\n");
    // A fixed wait, since no event or reply is expected that could end it sooner.
    QTest::qWait(500);
    QVERIFY(seen->isEmpty());
    QCOMPARE(impostor.received, QByteArray());
    mgmt.stop();
}

void TestVpnMgmt::stopBeforeThePasswordIsAcceptedIsSentAfterIt() {
    FakeOpenVpn openvpn;
    VpnMgmt mgmt;
    mgmt.start("127.0.0.1", openvpn.port());
    // The deactivation comes while the socket still connects: it must not be lost.
    mgmt.vpnStop();
    QTRY_VERIFY_WITH_TIMEOUT(openvpn.ready(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(openvpn.received, QByteArray("signal SIGTERM\n"), 5000);
    // Whatever arrives before the login is complete lands in passwordLine, so a signal sent too
    // early would be found there.
    QVERIFY(!openvpn.passwordLine.contains("signal"));
    mgmt.stop();

    // A stop of an earlier connection does not carry over to the next start.
    FakeOpenVpn next;
    mgmt.start("127.0.0.1", next.port());
    QTRY_VERIFY_WITH_TIMEOUT(next.ready(), 5000);
    // Leaves time for a leftover signal to arrive on the new connection before checking that there
    // is none.
    QTest::qWait(300);
    QCOMPARE(next.received, QByteArray());
    mgmt.stop();
}

void TestVpnMgmt::portOpensOnThirdAttempt() {
    HeldPort port;
    QVERIFY(port.port() != 0);
    // arg() returns a new string, so this pattern can be filled in with several counters. The
    // counter runs downwards: 5 after the first failure, 4 after the second.
    const QString retry =
        "VpnMgmt: VPN re-connection: reconnection after sockect fail. reconnect counter = %1";
    // The port opens as the second failure is logged, before the next attempt
    // is even timed, however slow the machine.
    bool listening = false;
    // The hook refers to local variables of this test, so it must be removed before they go out of
    // scope. That is done below, or by init() if the test ends early.
    g_onLine = [&](const QString& line) {
        if (line == retry.arg(4)) {
            listening = port.listen();
        }
    };

    VpnMgmt mgmt;
    QSignalSpy failed(&mgmt, &VpnMgmt::connectionToVpnProcessFailed);
    mgmt.start("127.0.0.1", port.port());
    // The kernel accepts the connection on its own, so this line appears although no password
    // prompt follows.
    QTRY_VERIFY_WITH_TIMEOUT(g_logLines.contains("VpnMgmt: socket: connected."), 30000);
    g_onLine = nullptr;
    QVERIFY(listening);
    QVERIFY(g_logLines.contains(retry.arg(5)));
    // A counter of 3 would mean that the third attempt had failed too.
    QVERIFY(!g_logLines.contains(retry.arg(3)));
    QVERIFY(failed.isEmpty());
    mgmt.stop();
}

// The port stays closed throughout, so VpnMgmt must give up and report the failure exactly once.
void TestVpnMgmt::portNeverOpens() {
    HeldPort port;
    QVERIFY(port.port() != 0);

    VpnMgmt mgmt;
    QSignalSpy failed(&mgmt, &VpnMgmt::connectionToVpnProcessFailed);
    mgmt.start("127.0.0.1", port.port());
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 30000);
    // Six attempts: the first one and five retries.
    QCOMPARE(g_logLines.count("VpnMgmt: socket: connecting"), 6);
    mgmt.stop();
}

// Runs the tests under a QCoreApplication, which gives the sockets and timers their event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestVpnMgmt)
#include "test_vpn_mgmt.moc"
