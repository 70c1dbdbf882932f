// Whole-program runs: quillonboot starts the real corvashelm (on the Linux
// network platform, in backend-test-world), a test control client speaks to it on 127.0.0.1:10014
// and a real OpenVPN server in server mode stands in for the VPN provider.
#include "BackendTestRig.h"
#include "ZmrTestClient.h"

#include <memory>
#include <QtTest>

namespace {
// Carries one value. These tests see 0 to 2 while no connection is up, 3 once an activation
// begins, 4 when the tunnel is up and 5 while it is being taken down.
const QString kState = QStringLiteral("ZMR_ACTIVATION_STATE_CHANGED");
const QString kLocal = QStringLiteral("ZMR_LOCAL_CONNECTION_IS_CHANGED");
// OpenVPN start (up to 6 s), TLS and the client's 5 s route delay.
constexpr int kConnectMs = 60000;
// Upper limit for steps that need no complete VPN connection, such as a refusal, an event or the
// end of a process.
constexpr int kEventMs = 20000;
} // namespace

// The rig is set up once, but each test row gets a freshly started launcher and a new client, so
// no row depends on state that another left in the service.
class TestBackendService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void handshakeSendsInitialEvents();
    void wrongHandshake_data();
    void wrongHandshake();
    void framingSurvivesMalformedRequests();
    void endlessRequestLineClosesTheConnection();
    void activateAndDeactivate();
    void wrongPasswordAsksTheClient();
    void downServerFailsOverToTheNext();
    void closingTheClientStopsOpenVpn();
    void closingTheClientDuringTheStart();
    void quitEndsBothPrograms();

private:
    // Log sink and command client with a good handshake.
    void connectClient();
    QString serversText() const;
    QString clustersText() const;
    int initialState();

    // Lives through the whole run, while m_client is replaced for every row and is gone before the
    // launcher stops.
    std::unique_ptr<BackendTestRig> m_rig;
    std::unique_ptr<ZmrTestClient> m_client;
};

// A failure here makes Qt Test skip every test, so the tests use m_rig without checking it.
void TestBackendService::initTestCase() {
    m_rig = std::make_unique<BackendTestRig>();
    if (!m_rig->setUp()) {
        QFAIL(qPrintable(m_rig->error()));
    }
}

void TestBackendService::init() {
    // A service left from an earlier row could answer on the one control port in place of the new
    // one.
    QVERIFY(BackendTestRig::processesNamed("corvashelm").isEmpty());
    QVERIFY(m_rig->startLauncher());
    // Not connected yet: wrongHandshake() needs to send its own first lines, so each test makes
    // its connections itself.
    m_client = std::make_unique<ZmrTestClient>();
}

void TestBackendService::cleanup() {
    // The transcript belongs to the client and must be printed before the reset below. m_client is
    // null if init() stopped before its last line.
    if (QTest::currentTestFailed() && m_client) {
        m_client->printTranscript();
    }
    m_client.reset();
    m_rig->stopLauncher();
    // Checked once, without waiting, so stopping the launcher must already have ended OpenVPN.
    // downServerFailsOverToTheNext() returns while connected and so covers that case too.
    QVERIFY(BackendTestRig::openVpnClients().isEmpty());
}

// The order matters: the service takes the first connection as its log sink and the next as the
// command client. A failed check returns from this helper only, not from the calling test.
void TestBackendService::connectClient() {
    QVERIFY(m_client->connectLogSink());
    QVERIFY(m_client->connectCommand());
    QCOMPARE(m_client->handshake(m_rig->appDir(), m_rig->dataDir()), QString("2702"));
    // Waiting for the first state event here keeps it out of the event marks that tests take
    // afterwards.
    QVERIFY(m_client->waitForEvent(kState, kEventMs));
}

// Asks the service for its state and returns -1 without a reply or with other than one value, so
// that a caller's check for 0 or more fails.
int TestBackendService::initialState() {
    QStringList values;
    if (!m_client->request("ZMR_INITIAL_ACTIVATION_STATE", {}, &values) || values.size() != 1) {
        return -1;
    }
    return values.first().toInt();
}

QString TestBackendService::serversText() const {
    return ZmrTestClient::serverText("down", "127.0.0.2", "NL") + "<<<>>>" +
           ZmrTestClient::serverText("up", "127.0.0.1", "NL");
}

// The cluster refers to its servers by name, so "down" and "up" must stay the same as in
// serversText().
QString TestBackendService::clustersText() const {
    return ZmrTestClient::clusterText("Netherlands", "NL", {"down", "up"});
}

void TestBackendService::handshakeSendsInitialEvents() {
    connectClient();
    QVERIFY(m_client->waitForEvent(kLocal, kEventMs));
    QCOMPARE(m_client->events(kLocal).first().values.size(), 8);
    const QList<ZmrTestClient::Frame> states = m_client->events(kState);
    QCOMPARE(states.first().values.size(), 1);
    const int initial = states.first().values.first().toInt();
    QVERIFY(initial >= 0 && initial <= 2);
    // The state asked for must agree with the state announced by the event; nothing has been
    // activated in between.
    QCOMPARE(initialState(), initial);
    // The sink gets the decimal type directly followed by the text.
    QVERIFY(ZmrTestClient::waitFor(
        [&] {
            return m_client->logLines().contains(
                "0BackendService: ZMR client connected successfully.");
        },
        kEventMs));
}

// Each row spoils one thing and leaves the rest of the handshake correct, so the refusal can only
// come from that one thing. An empty "logged" means that no log line is checked.
void TestBackendService::wrongHandshake_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QString>("appDir"); // "": the service's own
    QTest::addColumn<QString>("dataDir");
    QTest::addColumn<bool>("wrongEcho");
    QTest::addColumn<QString>("logged");
    QTest::newRow("lower-case name") << QByteArray("zmr_set_app_dir") << ""
                                     << "" << false << "";
    // The service keeps its own folders: any other is refused and logged.
    QTest::newRow("another program folder")
        << QByteArray("ZMR_SET_APP_DIR") << "/usr/sbin"
        << "" << false << "2BackendService: refused the application directory \"/usr/sbin\"";
    // The program folder is the right one here, so the handshake gets as far as the data folder.
    QTest::newRow("another data folder")
        << QByteArray("ZMR_SET_APP_DIR") << ""
        << "/tmp" << false << "2BackendService: refused the data directory \"/tmp\"";
    // Not held whole: a line longer than any of the protocol ends the handshake.
    QTest::newRow("endless first line") << QByteArray(3 * 1024 * 1024, 'Z') << ""
                                        << "" << false << "";
    QTest::newRow("wrong echo") << QByteArray("ZMR_SET_APP_DIR") << ""
                                << "" << true << "";
}

// Sends the opening lines in one go, expects the refusal code 2701 and the end of the log sink,
// then shows that the same running service accepts a correct client.
void TestBackendService::wrongHandshake() {
    QFETCH(QByteArray, first);
    QFETCH(QString, appDir);
    QFETCH(QString, dataDir);
    QFETCH(bool, wrongEcho);
    QFETCH(QString, logged);
    QVERIFY(m_client->connectLogSink());
    QVERIFY(m_client->connectCommand());
    // Line by line, as far as the service reads.
    m_client->sendRaw(first + "\n" + (appDir.isEmpty() ? m_rig->appDir() : appDir).toUtf8() +
                      "\nZMR_SET_APP_DATA_DIR\n" +
                      (dataDir.isEmpty() ? m_rig->dataDir() : dataDir).toUtf8() + "\n");
    // With correct folders the first line back is the number to be echoed, and the verdict follows
    // the echo. In the other rows the first line is already the verdict.
    QString answer = m_client->readHandshakeLine();
    if (wrongEcho) {
        QCOMPARE(answer, QString::number(ZmrTestClient::kHandshakeNumber));
        // Must differ from kHandshakeNumber, or the echo would be right and the answer 2702.
        m_client->sendRaw("12345\n");
        answer = m_client->readHandshakeLine();
    }
    QCOMPARE(answer, QString("2701"));
    // A refused handshake closes the sink as well as the command connection. The log is looked at
    // after that, so it needs no wait of its own.
    QVERIFY(ZmrTestClient::waitFor([&] { return !m_client->sinkConnected(); }, kEventMs));
    if (!logged.isEmpty()) {
        QVERIFY2(m_client->logTime(logged) >= 0, qPrintable(m_client->logLines().join("\n")));
    }
    // A new control server listens about half a second later.
    ZmrTestClient again;
    QVERIFY(again.connectLogSink(kEventMs));
    QVERIFY(again.connectCommand());
    QCOMPARE(again.handshake(m_rig->appDir(), m_rig->dataDir()), QString("2702"));
}

// A request is a name, a tag, a count and then that many argument lines. After each malformed one
// the service must find the start of the next, or good requests later on would be misread.
void TestBackendService::framingSurvivesMalformedRequests() {
    connectClient();
    const int before = m_client->eventCount();
    // A count that is not a number, a negative count, an unknown name with
    // arguments and a name with a carriage return: none is answered.
    m_client->sendRaw("ZMR_INITIAL_ACTIVATION_STATE\nbad1\nx\n");
    m_client->sendRaw("ZMR_INITIAL_ACTIVATION_STATE\nbad2\n-1\n");
    // The two arguments must be skipped although the name is unknown. Otherwise "ONE" would be
    // read as a name, "TWO" as its tag and the next request's name as its count.
    m_client->sendRaw("ZMR_NO_SUCH_COMMAND\nbad3\n2\nONE\nTWO\n");
    // Lines end at the line feed alone, so the carriage return stays part of the name and makes it
    // an unknown one.
    m_client->sendRaw("ZMR_INITIAL_ACTIVATION_STATE\r\nbad4\n0\n");
    // The connection keeps working.
    QVERIFY(initialState() >= 0);
    // No wait is needed: the good request was sent after these four on the same connection, and
    // its reply is already here.
    for (const char* tag : {"bad1", "bad2", "bad3", "bad4"}) {
        QVERIFY2(!m_client->hasReply(tag), tag);
    }
    // Wrong argument counts are answered, with the values the command has.
    QStringList values;
    // One argument where activateAndDeactivate() passes two, servers and clusters. The reply still
    // comes, with no values.
    QVERIFY(m_client->request("ZMR_SET_SERVERS_LIST", {serversText()}, &values));
    QCOMPARE(values.size(), 0);
    QVERIFY(m_client->request("ZMR_GET_NEXT_RECONNECTION_SERVER", {}, &values));
    QCOMPARE(values.size(), 1);
    // The reply keeps its one value even when there is no server to name: a record with empty
    // fields.
    QCOMPARE(values.first(), ZmrTestClient::serverText("", "", ""));
    // Statistics while not activated: the event with 0 and 0 comes before the reply.
    const QString tag = m_client->send("ZMR_UPDATE_VPN_STATISTICS");
    QVERIFY(ZmrTestClient::waitFor([&] { return m_client->hasReply(tag); }, kEventMs));
    const QList<ZmrTestClient::Frame> stats = m_client->events("ZMR_VPN_STATISTICS_UPDATED");
    QCOMPARE(stats.size(), 1);
    QCOMPARE(stats.first().values, QStringList({"0", "0"}));
    QVERIFY(m_client->eventCount() > before);
    QVERIFY(m_client->commandConnected());
}

void TestBackendService::endlessRequestLineClosesTheConnection() {
    connectClient();
    QVERIFY(initialState() >= 0);
    // There is no line feed at all, so the service has to give up on length while the line is
    // still open.
    m_client->sendRaw(QByteArray(3 * 1024 * 1024, 'Z'));
    QVERIFY(ZmrTestClient::waitFor([&] { return !m_client->commandConnected(); }, kEventMs));
    QVERIFY(m_client->logTime("2BackendService: a request line longer than") >= 0);
    // The service lives on and takes the next client.
    ZmrTestClient again;
    QVERIFY(again.connectLogSink(kEventMs));
    QVERIFY(again.connectCommand());
    QCOMPARE(again.handshake(m_rig->appDir(), m_rig->dataDir()), QString("2702"));
}

void TestBackendService::activateAndDeactivate() {
    connectClient();
    QVERIFY(m_client->request("ZMR_SET_SERVERS_LIST", {serversText(), clustersText()}));
    // Taken before sending, so that a quick state 3 is not missed and the initial state event is
    // not counted.
    const int from = m_client->eventCount();
    const QString tag = m_client->send(
        "ZMR_VPN_ACTIVATE", {ZmrTestClient::authDataText("127.0.0.1", BackendTestRig::user(),
                                                         BackendTestRig::password(), false)});
    QVERIFY(m_client->waitForState(3, kEventMs, from));
    QVERIFY(m_client->waitForState(4, kConnectMs, from));
    // The reply must have come by the time state 4 is seen; there is no further wait for it.
    QVERIFY(m_client->hasReply(tag));
    QCOMPARE(BackendTestRig::openVpnClients().size(), 1);
    // A second activation while activated changes nothing.
    const int statesBefore = m_client->events(kState).size();
    // The credentials are useless on purpose: if the service did start a second attempt, it would
    // show as further state events. Waiting for the reply gives those events time to arrive.
    QVERIFY(m_client->request("ZMR_VPN_ACTIVATE",
                              {ZmrTestClient::authDataText("127.0.0.1", "x", "y", false)}));
    QCOMPARE(m_client->events(kState).size(), statesBefore);

    // Statistics every 2 s with OpenVPN's counters.
    const int statsFrom = m_client->events("ZMR_VPN_STATISTICS_UPDATED").size();
    // The mark lies two beyond the events already seen, so one new report is not enough and the
    // service has to keep sending them.
    QVERIFY(m_client->waitForEvent("ZMR_VPN_STATISTICS_UPDATED", kEventMs, statsFrom + 2));
    const ZmrTestClient::Frame last = m_client->events("ZMR_VPN_STATISTICS_UPDATED").last();
    QCOMPARE(last.values.size(), 2);
    // toULongLong() gives 0 for text that is not a number, so this rejects a malformed counter as
    // well as an idle one.
    QVERIFY(last.values.at(0).toULongLong() > 0);
    QVERIFY(last.values.at(1).toULongLong() > 0);

    const int stopFrom = m_client->eventCount();
    QVERIFY(m_client->request("ZMR_VPN_DEACTIVATE", {}));
    QVERIFY(m_client->waitForState(5, kEventMs, stopFrom));
    QVERIFY(m_client->waitForEvent("ZMR_RESTORE_SAVED_CLUSTER_AND_SERVER", kEventMs));
    QVERIFY(ZmrTestClient::waitFor(
        [&] {
            const QList<ZmrTestClient::Frame> states = m_client->events(kState);
            // Any of the idle states 0 to 2 will do. The last event is looked at because 4 and 5
            // stay in the list.
            return states.last().values.first().toInt() <= 2;
        },
        kEventMs));
    // The state event alone does not prove that the process has gone, so that is waited for
    // separately.
    QVERIFY(BackendTestRig::waitNoOpenVpnClient(kEventMs));
    // The password never reaches the log sink.
    for (const QString& line : m_client->logLines()) {
        QVERIFY2(!line.contains(BackendTestRig::password()), qPrintable(line));
    }
}

// The service reports a refused password once and waits for the client's answer. After the answer
// "1" it announces the failed authentication and goes back to an idle state.
void TestBackendService::wrongPasswordAsksTheClient() {
    connectClient();
    const int from = m_client->eventCount();
    QVERIFY(m_client->request(
        "ZMR_VPN_ACTIVATE",
        {ZmrTestClient::authDataText("127.0.0.1", BackendTestRig::user(), "wrong", false)}, nullptr,
        kConnectMs));
    QVERIFY(m_client->waitForEvent("ZMR_VPN_AUTH_FAILED", kConnectMs));
    QCOMPARE(m_client->events("ZMR_VPN_AUTH_FAILED").size(), 1);
    QVERIFY(m_client->request("ZMR_ON_VPN_AUTH_FAILED_ANSWER", {"1"}));
    QVERIFY(m_client->waitForEvent("ZMR_AUTHENTICATION_FAILED", kEventMs));
    const QList<ZmrTestClient::Frame> states = m_client->eventsSince(from);
    QVERIFY(m_client->events(kState).last().values.first().toInt() <= 2);
    // A refused password must not be treated like a server that is down: no other server is tried.
    QVERIFY(m_client->events("ZMR_ACTIVATING_SERVER_CHANGED").isEmpty());
    QVERIFY(BackendTestRig::waitNoOpenVpnClient(kEventMs));
}

// The service does not reconnect by itself. It names the next server, asks the client for a new
// activation, and the client then sends one with the new address.
void TestBackendService::downServerFailsOverToTheNext() {
    connectClient();
    QVERIFY(m_client->request("ZMR_SET_SERVERS_LIST", {serversText(), clustersText()}));
    // Chooses the cluster that holds both servers; its name must match the one in clustersText().
    QVERIFY(m_client->request("ZMR_SET_CURRENT_CLUSTER", {"Netherlands"}));
    const QString auth = ZmrTestClient::authDataText("127.0.0.2", BackendTestRig::user(),
                                                     BackendTestRig::password(), false);
    QVERIFY(m_client->request("ZMR_VPN_ACTIVATE", {auth}, nullptr, kConnectMs));
    QVERIFY(m_client->waitForEvent("ZMR_ACTIVATING_SERVER_CHANGED", kConnectMs));
    QCOMPARE(m_client->events("ZMR_ACTIVATING_SERVER_CHANGED").first().values,
             QStringList{"127.0.0.1"});
    QVERIFY(m_client->waitForEvent("ZMR_REQUEST_VPN_ACTIVATION", kConnectMs));
    // A new mark, so that state events of the first attempt cannot satisfy the wait for 4.
    const int from = m_client->eventCount();
    QVERIFY(m_client->request("ZMR_VPN_ACTIVATE",
                              {ZmrTestClient::authDataText("127.0.0.1", BackendTestRig::user(),
                                                           BackendTestRig::password(), false)},
                              nullptr, kConnectMs));
    QVERIFY(m_client->waitForState(4, kConnectMs, from));
    QVERIFY(m_client->events("ZMR_VPN_CONNECTION_EPIC_FAIL").isEmpty());
}

void TestBackendService::closingTheClientStopsOpenVpn() {
    connectClient();
    QVERIFY(m_client->request("ZMR_VPN_ACTIVATE",
                              {ZmrTestClient::authDataText("127.0.0.1", BackendTestRig::user(),
                                                           BackendTestRig::password(), false)},
                              nullptr, kConnectMs));
    QVERIFY(m_client->waitForState(4, kConnectMs));
    m_client->closeCommand();
    // Only the command connection was closed by the test. That the sink ends too shows that the
    // service gave up the whole session.
    QVERIFY(ZmrTestClient::waitFor([&] { return !m_client->sinkConnected(); }, kEventMs));
    QVERIFY(BackendTestRig::waitNoOpenVpnClient(kEventMs));
    // A fresh control server takes a new client.
    ZmrTestClient again;
    QVERIFY(again.connectLogSink(kEventMs));
    QVERIFY(again.connectCommand());
    QCOMPARE(again.handshake(m_rig->appDir(), m_rig->dataDir()), QString("2702"));
}

void TestBackendService::closingTheClientDuringTheStart() {
    connectClient();
    // Uses send() because request() would wait for the reply, and the connection has to close
    // before the start is over.
    m_client->send("ZMR_VPN_ACTIVATE",
                   {ZmrTestClient::authDataText("127.0.0.1", BackendTestRig::user(),
                                                BackendTestRig::password(), false)});
    // Needs no mark: an idle service announces 0 to 2 after the handshake, so a 3 can only come
    // from this activation.
    QVERIFY(m_client->waitForState(3, kEventMs));
    // The handler is still inside the OpenVPN start with its nested waits.
    m_client->closeCommand();
    QVERIFY(ZmrTestClient::waitFor([&] { return !m_client->sinkConnected(); }, kEventMs));
    // The service survives and takes a new client, whose controller stops
    // the OpenVPN that the released one left behind.
    ZmrTestClient again;
    QVERIFY(again.connectLogSink(kEventMs));
    QVERIFY(again.connectCommand());
    QCOMPARE(again.handshake(m_rig->appDir(), m_rig->dataDir()), QString("2702"));
    // The longer limit leaves room for an OpenVPN start that is still under way when the client
    // leaves.
    QVERIFY(BackendTestRig::waitNoOpenVpnClient(kConnectMs));
    QCOMPARE(m_rig->launcher()->state(), QProcess::Running);
    QStringList values;
    // Asked through the new client, since initialState() uses m_client, whose command connection
    // is closed.
    QVERIFY(again.request("ZMR_INITIAL_ACTIVATION_STATE", {}, &values));
    QCOMPARE(values.size(), 1);
}

void TestBackendService::quitEndsBothPrograms() {
    connectClient();
    QVERIFY(m_client->request("ZMR_VPN_ACTIVATE",
                              {ZmrTestClient::authDataText("127.0.0.1", BackendTestRig::user(),
                                                           BackendTestRig::password(), false)},
                              nullptr, kConnectMs));
    QVERIFY(m_client->waitForState(4, kConnectMs));
    // Lines other than "quit" change nothing.
    m_rig->writeLauncherInput("QUIT\n quit\nstatus\n");
    // Nothing is expected to happen, so there is no event to wait for, only a fixed time in which
    // a wrongly accepted line would take effect.
    QTest::qWait(500);
    QCOMPARE(m_rig->launcher()->state(), QProcess::Running);
    QVERIFY(m_client->commandConnected());
    m_rig->writeLauncherInput("quit\n");
    QVERIFY(m_rig->waitLauncherFinished(kEventMs));
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(m_rig->launcher()->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_rig->launcher()->exitCode(), 0);
    // Checked without waiting: the launcher may finish only after the service has ended.
    QVERIFY(BackendTestRig::processesNamed("corvashelm").isEmpty());
    QVERIFY(BackendTestRig::waitNoOpenVpnClient(kEventMs));
}

int main(int argc, char* argv[]) {
    // The run needs a network, a VPN server and a process namespace of its own.
    if (qEnvironmentVariableIsEmpty("ZMR_WORLD_DIR")) {
        return BackendTestRig::runInWorld(argc, argv);
    }
    // Must exist before the tests run, as Qt's processes and sockets depend on the application
    // object for their events.
    QCoreApplication app(argc, argv);
    TestBackendService test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_backend_service.moc"
