#include "AppStorageManager.h"
#include "EngineFixture.h"
#include "TemporaryDirectory.h"
#include "ZRVPNManager.h"
#include "ZRVPNStatus.h"

#include <QThread>
#include <QtTest>

#include <sys/stat.h>

using namespace enginetest;

// The engine's start, output handling, end of the client and stop, with a
// stand-in ovpncli that says what its configuration tells it to, through the
// real sudo.
class TestZRVPNManagerConnection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startWritesFilesAndConnects();
    void filesGoOnceTheClientHasReadThem();
    void stopClearsFilesAndEndsClient();
    void asynchronousStopReturnsAtOnceAndReportsItsEnd();
    void startDuringAsynchronousStopWaitsForIt();
    void earlierClientCannotChangeTheNewRun();
    void outputDecidesState_data();
    void outputDecidesState();
    void eachMatchReportsAgain();
    void reasonsOfClientAndSudoAreLogged_data();
    void reasonsOfClientAndSudoAreLogged();
    void clientKilledFromOutsideGivesDisconnected();
    void noCredentialsStored();
    void missingClientReportsNothing();
    void stopWithoutClient();
    void secondStartEndsTheFirstClientFirst();
    void stalePidFileOfAnotherProgramIsNotSignalled();
    void noSecretInAnyLogLine();

private:
    QString dir() const { return platform::TemporaryDirectory::path(); }
    // Both counts run over the whole class, so the comparison covers clients of earlier cases too:
    // after three starts and two handled ends it is 2 == 3, false, and it turns true with the
    // third end. With no client launched it is 0 == 0, so a wait on it returns at once.
    bool everyClientEndHandled() const {
        return m_log.count(QStringLiteral("OpenVPN process terminated with exit code:")) ==
               m_log.count(QStringLiteral("OpenVPN process started with sudo."));
    }
    // Text that is no number, or no text, becomes 0 in the callers' toLongLong(), which is why
    // they check for a pid above 0 where it matters.
    QString pidFromFile() const {
        return QString::fromUtf8(readFile(dir() + QStringLiteral("/VPN by Calvenor.pid")));
    }
    // Hidden and System are included so that a leftover dot file or socket shows up as well. The
    // result holds bare names without the directory, and subdirectories are not listed.
    QStringList engineFiles() const {
        return QDir(dir()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // The process-wide instance, fetched once in initTestCase and not owned here. State left in it
    // by one case is seen by the next, hence the thorough cleanup.
    ZRVPNManager* m_engine = nullptr;
    QScopedPointer<TestBundle> m_bundle;
    // Scripts with "ack" lines need its script() text in front of them in the configuration. An
    // "ack" separates two writes of the client, so that the engine reads the first before the
    // second is made.
    QScopedPointer<ReadAcknowledger> m_acks;
    // Its callback is registered with the engine in init and taken out in cleanup. A case that
    // looks at one phase calls clear() first, so that waitForLast cannot be met by a state from
    // before.
    StateRecorder m_states;
    // Not cleared between the cases. contains() may therefore find a line of an earlier case;
    // where a line has to be new, the case compares counts from before and after.
    LogCapture m_log;
};

static const QString kUser = QStringLiteral("user-7");
static const QString kPassword = QStringLiteral("s3cret pass\"word");

void TestZRVPNManagerConnection::initTestCase() {
    // A failure here keeps Qt Test from running the cases at all, so outside that environment no
    // sudo is called and no process is signalled.
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    m_engine = ZRVPNManager::sharedManager();
}

void TestZRVPNManagerConnection::init() {
    m_bundle.reset(new TestBundle());
    QVERIFY(m_bundle->installClient(
        QStringLiteral(VPN_SOURCE_DIR "/tests/client/engine/stand-in-ovpncli")));
    // Stored anew for each case because noCredentialsStored removes them.
    AppStorageManager::sharedManager()->storeVPNCredentials(kUser, kPassword);
    // Emptied before the callback is registered, so that the counts and first states of a case
    // start from zero.
    m_states.clear();
    m_engine->setOnConnectionStateChange(m_states.callback());
    m_acks.reset(new ReadAcknowledger);
}

void TestZRVPNManagerConnection::cleanup() {
    // The stop comes first because many cases leave a client in "sleep 30". It is harmless after a
    // case that has stopped already: stopWithoutClient shows that a stop with nothing running
    // completes as usual.
    m_engine->stopVPNConnectionAndWait();
    QVERIFY(waitUntilNoProcessNamed(QStringLiteral("ovpncli"), 30000));
    // Late reports of the ended clients belong to this case only: wait until the
    // engine has handled the end of every client it launched (its output comes first).
    QVERIFY(QTest::qWaitFor([&] { return everyClientEndHandled(); }, 30000));
    // Runs the event loop a little longer, so that calls already queued for the main thread are
    // delivered while the callback is still registered.
    QTest::qWait(50);
    m_engine->setOnConnectionStateChange(nullptr);
    m_acks.reset();
    // The bundle holds the client program, so it goes last, when no client process is left.
    m_bundle.reset();
}

void TestZRVPNManagerConnection::startWritesFilesAndConnects() {
    // The screens' form of the states: a signal, on the main thread.
    QList<int> signalled;
    // Gathered over all deliveries and checked once afterwards, because a QVERIFY inside the
    // lambda would only leave the lambda and not the test.
    bool allOnMain = true;
    const QMetaObject::Connection connection =
        connect(m_engine, &ZRVPNManager::connectionStateChanged, this, [&](int state) {
            signalled.append(state);
            allOnMain = allOnMain && QThread::currentThread() == qApp->thread();
        });
    const QString config = QStringLiteral("client\nauth-user-pass\nsay CONNECTED\nsleep 30\n");
    m_engine->startVPNConnectionWithConfigContent(config, QStringLiteral("Bosnia/Herzegovina"));
    // 2 is reported inside the call.
    QCOMPARE(m_states.states().value(0), int(ZRVPNStatusConnecting));
    // Connecting is reported before the call returns, but Connected needs the client to start and
    // print, so it has to be waited for.
    QVERIFY(m_states.waitForLast(ZRVPNStatusConnected, 30000));
    QCOMPARE(m_states.states(), (QList<int>{ZRVPNStatusConnecting, ZRVPNStatusConnected}));
    // The signal may arrive later than the callback, so the comparison is retried until both lists
    // are the same.
    QTRY_COMPARE_WITH_TIMEOUT(signalled, m_states.states(), 30000);
    QVERIFY(allOnMain);
    // The connection belongs to the test object, not to this function, and its lambda refers to
    // locals of this function. It has to go before they do.
    disconnect(connection);
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusConnected);

    // The slash in the country name would be read as a directory separator, so the file name has
    // an underscore in its place: "Bosnia/Herzegovina" gives ZR_VPN_Bosnia_Herzegovina.ovpn.
    const QString configPath = dir() + QStringLiteral("/ZR_VPN_Bosnia_Herzegovina.ovpn");
    const QString credentialsPath = dir() + QStringLiteral("/auth.txt");
    // The bare "auth-user-pass" line gets the path of the credentials file appended; the other
    // lines have to come through unchanged, including the last line end.
    QCOMPARE(QString::fromUtf8(readFile(configPath)),
             QStringLiteral("client\nauth-user-pass %1\nsay CONNECTED\nsleep 30\n")
                 .arg(credentialsPath));
    // User name on the first line, password on the second, with no line end after it.
    QCOMPARE(readFile(credentialsPath), (kUser + QLatin1Char('\n') + kPassword).toUtf8());
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(credentialsPath).constData(), &st), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits. The file is
    // for its owner alone to read and write; the directory below needs the execute bit too, hence
    // 0700.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QCOMPARE(::stat(QFile::encodeName(dir()).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0700);

    // The process-id file names the sudo that runs the client.
    const qint64 pid = pidFromFile().toLongLong();
    QVERIFY(pid > 0);
    // The kernel separates the arguments in cmdline with zero bytes, so the split gives one
    // element per argument. The contains() checks below thus match whole arguments, not parts of
    // them.
    const QList<QByteArray> cmdline =
        readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
    QCOMPARE(cmdline.value(0), QByteArray("/usr/bin/sudo"));
    QVERIFY(cmdline.contains(m_bundle->clientPath().toUtf8()));
    QVERIFY(cmdline.contains(configPath.toUtf8()));
    QVERIFY(m_log.contains(QStringLiteral("|ZRVPNManager| OpenVPN process started with sudo.")));
    QVERIFY(m_log.contains(QStringLiteral("|ZRVPNManager| VPN Connected Successfully.")));
}

void TestZRVPNManagerConnection::filesGoOnceTheClientHasReadThem() {
    // The line "ovpncli: files read" makes the difference here. startWritesFilesAndConnects has no
    // such line in its script and still finds the configuration and credentials files after
    // CONNECTED.
    m_engine->startVPNConnectionWithConfigContent(
        QStringLiteral("auth-user-pass\nsay ovpncli: files read\nsay CONNECTED\nsleep 30\n"),
        QStringLiteral("Malta"));
    QVERIFY(m_states.waitForLast(ZRVPNStatusConnected, 30000));
    // The client still runs; only the process-id file, which the stop needs, stays.
    QTRY_COMPARE_WITH_TIMEOUT(engineFiles(), QStringList{QStringLiteral("VPN by Calvenor.pid")},
                              30000);
    QVERIFY(processesNamed(QStringLiteral("ovpncli")).size() >= 1);
}

void TestZRVPNManagerConnection::stopClearsFilesAndEndsClient() {
    // Two files the run did not create: the stop has to leave keep-me alone and remove
    // openvpn.state, as the listing after the stop shows.
    QVERIFY(writeFile(dir() + QStringLiteral("/keep-me"), "other program's file"));
    QVERIFY(writeFile(dir() + QStringLiteral("/openvpn.state"), "x"));
    auto country = ZRVPNCountryPtr::create();
    country->setCountryName(QStringLiteral("France"));
    // The start call takes just a name, so the country is set by hand. Without it the later check
    // that the stop clears the current country would prove nothing.
    m_engine->setCurrentCountry(country);
    m_engine->startVPNConnectionWithConfigContent(
        QStringLiteral("auth-user-pass\nsay CONNECTED\nsleep 30\n"), QStringLiteral("France"));
    QVERIFY(m_states.waitForLast(ZRVPNStatusConnected, 30000));
    // Read before the stop, which deletes the file.
    const qint64 pid = pidFromFile().toLongLong();
    m_states.clear();

    m_engine->stopVPNConnectionAndWait();
    const QList<int> states = m_states.states();
    // The number of reports is not fixed. The stop gives 5 and then 1, and the client's own end
    // can add another 1, so both 5, 1 and 5, 1, 1 pass; a Connected or Connecting in between does
    // not.
    QVERIFY(states.size() >= 2);
    QCOMPARE(states.first(), int(ZRVPNStatusDisconnecting));
    QCOMPARE(states.last(), int(ZRVPNStatusDisconnected));
    for (int s : states.mid(1)) {
        QCOMPARE(s, int(ZRVPNStatusDisconnected)); // the client's own end says 1 as well
    }
    QVERIFY(m_engine->currentCountry().isNull());
    QCOMPARE(engineFiles(), QStringList{QStringLiteral("keep-me")});
    // The engine leaves this file in place, so the case removes it itself; later cases expect an
    // empty directory.
    QFile::remove(dir() + QStringLiteral("/keep-me"));
    QVERIFY(QTest::qWaitFor([&] { return !processExists(pid); }, 30000));
    QVERIFY(waitUntilNoProcessNamed(QStringLiteral("ovpncli"), 30000));
    QVERIFY(m_log.contains(
        QStringLiteral("|ZRVPNManager| Terminated previous OpenVPN process with PID %1").arg(pid)));
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusDisconnected);
}

// "states" is the complete expected list, starting with the Connecting of the start call. "ends"
// says whether the script ends the client by itself, which decides if the files are checked as
// well.
void TestZRVPNManagerConnection::outputDecidesState_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<bool>("ends");
    // The end of the client after AUTH_FAILED must not add a Disconnected, which would replace the
    // reason on the screens.
    QTest::newRow("wrong credentials")
        << "say AUTH_FAILED\nexit 0\n"
        << QList<int>{ZRVPNStatusConnecting, ZRVPNStatusAuthenticationFailed} << true;
    QTest::newRow("server down") << "say connect error\nsleep 30\n"
                                 << QList<int>{ZRVPNStatusConnecting, ZRVPNStatusDisconnected}
                                 << false;
    // Both the message and the exit mean Disconnected, but it is reported once.
    QTest::newRow("server down, client ends")
        << "say connect error\nexit 1\n"
        << QList<int>{ZRVPNStatusConnecting, ZRVPNStatusDisconnected} << true;
    QTest::newRow("client ends without a word")
        << "exit 3\n"
        << QList<int>{ZRVPNStatusConnecting, ZRVPNStatusDisconnected} << true;
    // The "ack" lets the engine read CONNECTED before the process ends, so that both states are
    // seen one after the other.
    QTest::newRow("connected, then ends without a word")
        << "say CONNECTED\nack\nexit 0\n"
        << QList<int>{ZRVPNStatusConnecting, ZRVPNStatusConnected, ZRVPNStatusDisconnected} << true;
    QTest::newRow("tunnel lost and back")
        << "say CONNECTED\nack\nsay DISCONNECTED\nack\nsay CONNECTED\nsleep 30\n"
        << QList<int>{ZRVPNStatusConnecting, ZRVPNStatusConnected, ZRVPNStatusDisconnected,
                      ZRVPNStatusConnected}
        << false;
    QTest::newRow("reconnecting changes nothing") << "say RECONNECTING\nsleep 30\n"
                                                  << QList<int>{ZRVPNStatusConnecting} << false;
    // The client's own refusals and fail-closed ends are a failed connect,
    // never "connected", whatever else the same output holds.
    QTest::newRow("another user's tunnel is up")
        << "say ovpncli: files read\nsay ovpncli: run refused: another user's VPN connection is "
           "up\nexit 1\n"
        << QList<int>{ZRVPNStatusConnecting, ZRVPNStatusDisconnected} << true;
    // The doubled backslash leaves a backslash and an n in the configuration, so this stays one
    // script line. A real line break would end the order after CONNECTED, and the two messages
    // would no longer go out together. The run's end then wins over the CONNECTED before it.
    QTest::newRow("run ended with CONNECTED in the same chunk")
        << "lines CONNECTED\\novpncli: run ended: DNS could not be applied\nsleep 30\n"
        << QList<int>{ZRVPNStatusConnecting, ZRVPNStatusDisconnected} << false;
    // The second CONNECTED comes after the run was declared ended and must not bring the state
    // back.
    QTest::newRow("connected, then the run ends")
        << "say CONNECTED\nack\nsay ovpncli: run ended: DNS could not be applied\nack\n"
           "say CONNECTED\nexit 1\n"
        << QList<int>{ZRVPNStatusConnecting, ZRVPNStatusConnected, ZRVPNStatusDisconnected} << true;
}

void TestZRVPNManagerConnection::outputDecidesState() {
    QFETCH(QString, script);
    QFETCH(QList<int>, states);
    QFETCH(bool, ends);
    m_engine->startVPNConnectionWithConfigContent(
        QStringLiteral("auth-user-pass\n") + m_acks->script() + script, QStringLiteral("Spain"));
    // Waiting for the count alone would miss a surplus report, so a pause follows and then the
    // full list is compared: one state too many fails as surely as a wrong one.
    QVERIFY(m_states.waitForCount(states.size(), 30000));
    // Nothing further comes while the client keeps running or after it ended.
    QTest::qWait(400);
    QCOMPARE(m_states.states(), states);
    // In the other rows the client is still asleep here, so its process-id file is rightly in
    // place; cleanup ends that run.
    if (ends) {
        // However the run ended, none of its files (the credentials above all) stays.
        QVERIFY(QTest::qWaitFor([&] { return everyClientEndHandled(); }, 30000));
        QCOMPARE(engineFiles(), QStringList());
    }
}

// The engine does not suppress a state equal to the last one: two CONNECTED lines give two
// reports. The "ack" between them makes sure they are read separately.
void TestZRVPNManagerConnection::eachMatchReportsAgain() {
    m_engine->startVPNConnectionWithConfigContent(
        m_acks->script() + QStringLiteral("say CONNECTED\nack\nsay CONNECTED\nsleep 30\n"),
        QStringLiteral("X"));
    QVERIFY(m_states.waitForCount(3, 30000));
    QCOMPARE(m_states.states(),
             (QList<int>{ZRVPNStatusConnecting, ZRVPNStatusConnected, ZRVPNStatusConnected}));
    QCOMPARE(m_log.count(QStringLiteral("|ZRVPNManager| Output: CONNECTED")) >= 2, true);
}

void TestZRVPNManagerConnection::reasonsOfClientAndSudoAreLogged_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("logLine");
    // "write" sends text without a line end, and the "ack" has the engine read "sudo" on its own.
    // The reason is logged correctly only if the engine keeps this unfinished line and joins the
    // rest to it.
    QTest::newRow("sudo refuses, its line in two writes")
        << "write sudo\nack\nsay : a password is required\nexit 1\n"
        << "|ZRVPNManager| sudo refused to start the OpenVPN client: sudo: a password is required";
    // No line end ever comes, so the remaining text has to be handled as a line when the process
    // ends.
    QTest::newRow("sudo's last line without a line end")
        << "write sudo: a password is required\nexit 1\n"
        << "|ZRVPNManager| sudo refused to start the OpenVPN client: sudo: a password is required";
    // The leading "ovpncli: " is dropped in the log line, and the rest follows the engine's own
    // introduction.
    QTest::newRow("the client refuses the configuration")
        << "say ovpncli: files read\nsay ovpncli: configuration refused: line 3: directive \"up\" "
           "is not allowed\nexit 2\n"
        << "|ZRVPNManager| The OpenVPN client refused to run: configuration refused: line 3: "
           "directive \"up\" is not allowed";
}

void TestZRVPNManagerConnection::reasonsOfClientAndSudoAreLogged() {
    QFETCH(QString, script);
    QFETCH(QString, logLine);
    // The first two rows expect the same text, so finding it is not enough: the second row has to
    // raise the count by exactly one over what the first left behind.
    const int before = m_log.count(logLine);
    m_engine->startVPNConnectionWithConfigContent(m_acks->script() + script,
                                                  QStringLiteral("Latvia"));
    QVERIFY(m_states.waitForLast(ZRVPNStatusDisconnected, 30000));
    // A last line without a line end may be logged only with the end of the process, after the
    // state was already seen, so the count waits for that end.
    QVERIFY(QTest::qWaitFor([&] { return everyClientEndHandled(); }, 30000));
    QCOMPARE(m_log.count(logLine), before + 1);
    QCOMPARE(engineFiles(), QStringList());
}

void TestZRVPNManagerConnection::clientKilledFromOutsideGivesDisconnected() {
    m_engine->startVPNConnectionWithConfigContent(QStringLiteral("say CONNECTED\nsleep 30\n"),
                                                  QStringLiteral("Italy"));
    QVERIFY(m_states.waitForLast(ZRVPNStatusConnected, 30000));
    // The client of the case before may still be on its way out.
    QTRY_COMPARE_WITH_TIMEOUT(processesNamed(QStringLiteral("ovpncli")).size(), 1, 30000);
    const QList<qint64> clients = processesNamed(QStringLiteral("ovpncli"));
    // SIGKILL cannot be caught, so the client has no chance to print a last message. Disconnected
    // can then come only from the engine noticing the end of the process.
    QCOMPARE(::kill(static_cast<pid_t>(clients.first()), SIGKILL), 0);
    QVERIFY(m_states.waitForLast(ZRVPNStatusDisconnected, 30000));
    QCOMPARE(m_states.states(),
             (QList<int>{ZRVPNStatusConnecting, ZRVPNStatusConnected, ZRVPNStatusDisconnected}));
    QVERIFY(m_log.contains(QStringLiteral("OpenVPN process terminated with exit code:")));
    // The ended process must be forgotten, or a later stop would deal with a pid that may belong
    // to something else by then.
    QCOMPARE(m_engine->openVPNTask(), qint64(0));
}

void TestZRVPNManagerConnection::noCredentialsStored() {
    // Affects this case alone, as init stores the credentials again.
    AppStorageManager::sharedManager()->removeVpnCredentials();
    m_engine->startVPNConnectionWithConfigContent(QStringLiteral("client\nsleep 30\n"),
                                                  QStringLiteral("Norway"));
    // Without "auth-user-pass" the configuration stays as it is; the credentials
    // file is written anyway: an empty user name line and an empty password.
    QCOMPARE(readFile(dir() + QStringLiteral("/ZR_VPN_Norway.ovpn")),
             QByteArray("client\nsleep 30\n"));
    QCOMPARE(readFile(dir() + QStringLiteral("/auth.txt")), QByteArray("\n"));
}

void TestZRVPNManagerConnection::missingClientReportsNothing() {
    // Takes away the client that init installed, so the engine finds its bundle without one.
    m_bundle->removeClient();
    m_engine->startVPNConnectionWithConfigContent(QStringLiteral("auth-user-pass\n"),
                                                  QStringLiteral("Chile"));
    // Not even Connecting is reported. The look for the program must therefore come before the
    // first report, or the screens would stay at Connecting with nothing to end it.
    QVERIFY(m_states.states().isEmpty());
    QVERIFY(m_log.contains(QStringLiteral("|ZRVPNManager| OpenVPN executable not found.")));
    // No client will read them: the credentials do not wait for the next start.
    QCOMPARE(engineFiles(), QStringList());
}

void TestZRVPNManagerConnection::asynchronousStopReturnsAtOnceAndReportsItsEnd() {
    m_engine->startVPNConnectionWithConfigContent(QStringLiteral("say CONNECTED\nsleep 30\n"),
                                                  QStringLiteral("Iceland"));
    QVERIFY(m_states.waitForLast(ZRVPNStatusConnected, 30000));
    m_states.clear();
    // Adds up success and failure of the disconnect command, because timing decides which is
    // logged: the client may be gone before the command looks for it. The sum rises by one per
    // finished command either way.
    const auto commandEnds = [this] {
        return m_log.count(QStringLiteral("All OpenVPN connections have been disconnected")) +
               m_log.count(QStringLiteral("Failed to disconnect OpenVPN connections."));
    };
    const int commandEndsBefore = commandEnds();
    bool completed = false;
    bool completedOnMain = false;
    QList<int> statesAtCompletion;
    // The lambda refers to locals, so the case waits for the completion before it returns. The
    // outcome is left unnamed because it is not compared.
    m_engine->stopVPNConnection([&](ZRVPNManager::StopOutcome) {
        completed = true;
        completedOnMain = QThread::currentThread() == qApp->thread();
        statesAtCompletion = m_states.states();
    });
    // Back at once: 5 is reported, the disconnect command has not been waited for.
    QVERIFY(!completed);
    // No event loop runs between the call and these checks, so they show just what the call did by
    // itself.
    QCOMPARE(m_states.states(), QList<int>{ZRVPNStatusDisconnecting});
    QVERIFY(m_engine->currentCountry().isNull());
    // The engine's own limit for a stop is allowed to pass in full, with 30 seconds more for the
    // reports.
    QTRY_VERIFY_WITH_TIMEOUT(completed, ZRVPNManager::StopLimitMs + 30000);
    QVERIFY(completedOnMain);
    // The list was copied inside the completion, so this proves that Disconnected was reported
    // before it and not merely at some time.
    QCOMPARE(statesAtCompletion.last(), int(ZRVPNStatusDisconnected));
    // The completion came after the disconnect command (which finds no client
    // when the signal to sudo has ended it already).
    QCOMPARE(commandEnds(), commandEndsBefore + 1);
    QVERIFY(waitUntilNoProcessNamed(QStringLiteral("ovpncli"), 30000));
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusDisconnected);
    QCOMPARE(engineFiles(), QStringList());
}

void TestZRVPNManagerConnection::startDuringAsynchronousStopWaitsForIt() {
    m_engine->startVPNConnectionWithConfigContent(QStringLiteral("say CONNECTED\nsleep 30\n"),
                                                  QStringLiteral("Iceland"));
    QVERIFY(m_states.waitForLast(ZRVPNStatusConnected, 30000));
    // The Connected of the first run is dropped, so the wait for Connected further down can be met
    // only by the second run.
    m_states.clear();
    bool completed = false;
    m_engine->stopVPNConnection([&](ZRVPNManager::StopOutcome) { completed = true; });
    // Connect right after Disconnect: the stop's command must not end the new client.
    m_engine->startVPNConnectionWithConfigContent(QStringLiteral("say CONNECTED\nsleep 30\n"),
                                                  QStringLiteral("Norway"));
    QTRY_VERIFY_WITH_TIMEOUT(completed, ZRVPNManager::StopLimitMs + 30000);
    QVERIFY(m_states.waitForLast(ZRVPNStatusConnected, 30000));
    // The order is the point: the Connecting of the new run comes after the Disconnected of the
    // old one, although the start was called while the stop was still going on.
    QCOMPARE(m_states.states(), (QList<int>{ZRVPNStatusDisconnecting, ZRVPNStatusDisconnected,
                                            ZRVPNStatusConnecting, ZRVPNStatusConnected}));
    QTRY_COMPARE_WITH_TIMEOUT(processesNamed(QStringLiteral("ovpncli")).size(), 1, 30000);
}

void TestZRVPNManagerConnection::earlierClientCannotChangeTheNewRun() {
    // The first client takes a second to end after its stop, and says
    // "Exiting due to signal" when the next run is already connected.
    const int endsBefore = m_log.count(QStringLiteral("OpenVPN process terminated"));
    // Taken before the run, because earlier cases may have logged the same line.
    const int exitsBefore = m_log.count(QStringLiteral("Output: Exiting due to signal"));
    m_engine->startVPNConnectionWithConfigContent(
        QStringLiteral("slowend 1\nsay CONNECTED\nsleep 30\n"), QStringLiteral("Peru"));
    QVERIFY(m_states.waitForLast(ZRVPNStatusConnected, 30000));
    // Returns although this client takes a second more to finish, which creates the overlap the
    // case needs.
    m_engine->stopVPNConnectionAndWait();
    m_states.clear();
    m_engine->startVPNConnectionWithConfigContent(QStringLiteral("say CONNECTED\nsleep 30\n"),
                                                  QStringLiteral("Chile"));
    QVERIFY(m_states.waitForLast(ZRVPNStatusConnected, 30000));
    // Wait until the first client has ended and its end is handled.
    QVERIFY(QTest::qWaitFor(
        [&] { return m_log.count(QStringLiteral("OpenVPN process terminated")) > endsBefore; },
        15000));
    // Shows that the late message really was read by the engine. Without this, the unchanged state
    // list below could simply mean that nothing had come.
    QVERIFY(m_log.count(QStringLiteral("Output: Exiting due to signal")) > exitsBefore);
    QCOMPARE(m_states.states(), (QList<int>{ZRVPNStatusConnecting, ZRVPNStatusConnected}));
    QCOMPARE(AppStorageManager::sharedManager()->getVPNStatus(), ZRVPNStatusConnected);
    // The earlier run's end took none of the new run's files.
    QVERIFY(QFile::exists(dir() + QStringLiteral("/VPN by Calvenor.pid")));
}

void TestZRVPNManagerConnection::stopWithoutClient() {
    m_engine->stopVPNConnectionAndWait();
    // Both states are reported even with nothing to stop, so a screen waiting for the end of a
    // stop is released.
    QCOMPARE(m_states.states(), (QList<int>{ZRVPNStatusDisconnecting, ZRVPNStatusDisconnected}));
    // No run of the user is left: the client's stop says so with success.
    QVERIFY(m_log.contains(QStringLiteral(
        "|ZRVPNManager| All OpenVPN connections have been disconnected successfully.")));
}

void TestZRVPNManagerConnection::secondStartEndsTheFirstClientFirst() {
    // The first run never connected ("connect error", the server is down) and
    // its client goes on; Connect again must not start a second client beside it.
    m_engine->startVPNConnectionWithConfigContent(QStringLiteral("say connect error\nsleep 30\n"),
                                                  QStringLiteral("A"));
    QVERIFY(m_states.waitForLast(ZRVPNStatusDisconnected, 30000));
    // The second start writes its own pid to the same file, so the first has to be read now.
    const qint64 first = pidFromFile().toLongLong();
    // Serves as an index later: with 4 ends logged so far, the end of the first client here is the
    // fifth, at position 4.
    const int endsBefore = m_log.count(QStringLiteral("OpenVPN process terminated"));
    // A refusal would mean that the second client met the first one still running.
    const int refusalsBefore = m_log.count(QStringLiteral("run refused"));
    m_engine->startVPNConnectionWithConfigContent(QStringLiteral("say CONNECTED\nsleep 30\n"),
                                                  QStringLiteral("B"));
    QVERIFY(m_states.waitForLast(ZRVPNStatusConnected, 30000));
    // The first ended before the second started, and said nothing more to the screens.
    QCOMPARE(m_states.states(), (QList<int>{ZRVPNStatusConnecting, ZRVPNStatusDisconnected,
                                            ZRVPNStatusConnecting, ZRVPNStatusConnected}));
    const QList<int> ends = m_log.indexesOf(QStringLiteral("OpenVPN process terminated"));
    const QList<int> starts = m_log.indexesOf(QStringLiteral("OpenVPN process started with sudo."));
    // Guards the two accesses below: at(endsBefore) needs at least endsBefore + 1 entries, and
    // last() needs one.
    QVERIFY(ends.size() > endsBefore && !starts.isEmpty());
    // Compares positions in the log: the end of the first client has to stand before the latest
    // start.
    QVERIFY(ends.at(endsBefore) < starts.last());
    QVERIFY(!processExists(first));
    const qint64 second = pidFromFile().toLongLong();
    QVERIFY(second > 0 && second != first);
    QCOMPARE(processesNamed(QStringLiteral("ovpncli")).size(), 1);
    QCOMPARE(m_log.count(QStringLiteral("run refused")), refusalsBefore);
}

void TestZRVPNManagerConnection::stalePidFileOfAnotherProgramIsNotSignalled() {
    QProcess other;
    // A real, unrelated process, so that the pid in the file is valid and a signal sent to it
    // would have a visible effect.
    other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    QVERIFY(other.waitForStarted(5000));
    QVERIFY(platform::TemporaryDirectory::writeAtomically(
        dir() + QStringLiteral("/VPN by Calvenor.pid"), QByteArray::number(other.processId()),
        0600));
    m_engine->stopVPNConnectionAndWait();
    // waitForFinished returns false while the process runs. The 300 ms give a wrongly sent signal
    // time to work, so the check does not pass merely by being early.
    QVERIFY(!other.waitForFinished(300));
    QCOMPARE(other.state(), QProcess::Running);
    other.kill();
    other.waitForFinished(5000);
}

void TestZRVPNManagerConnection::noSecretInAnyLogLine() {
    m_engine->startVPNConnectionWithConfigContent(
        QStringLiteral("auth-user-pass\nsay CONNECTED\nsleep 30\n"), QStringLiteral("Peru"));
    QVERIFY(m_states.waitForLast(ZRVPNStatusConnected, 30000));
    // Stopped before the search so that the lines of the stop are searched as well.
    m_engine->stopVPNConnectionAndWait();
    // The capture spans the class and this case is declared last, so a full run also searches the
    // lines of the cases before it, with their failures and refusals.
    for (const QString& line : m_log.lines()) {
        QVERIFY2(!line.contains(QStringLiteral("s3cret")), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestZRVPNManagerConnection)
#include "tst_zrvpnmanager_connection.moc"
