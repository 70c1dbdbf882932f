// The VPN's DNS servers through the tunnel: ovpncli against a real openvpn
// server that pushes them, inside a mount view whose /etc/resolv.conf is a
// private file (tests/support/private-resolv-conf).
#include "OvpncliFixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <net/if.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace ovpnclitest;

namespace {

const QString kResolvConf = QStringLiteral("/etc/resolv.conf");
const QString kStandInResolvectl =
    QStringLiteral(VPN_SOURCE_DIR "/tests/tools/ovpncli/stand-in-resolvectl");
const int kPort = 31121;
const int kNet = 21;
const QByteArray kPushedServer = "10.8.21.1";
// In the test's own /run (tests/tools/ovpncli/private-run).
const QString kBackup = QStringLiteral("/run/ovpncli-state/dns-backup");

uint modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QList<qint64> guards() {
    QList<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "ovpncli-guard" &&
            alive(entry.toLongLong()))
            found << entry.toLongLong();
    }
    return found;
}

} // namespace

class OvpncliDnsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void test_pushedServersWhileConnectedOldFileAfterStop();
    void test_oldFileBackAfterOvpncliIsKilled();
    void test_serversStayWhileTheServerIsGone();
    void test_nextStartPutsBackWhatNobodyCould();
    void test_systemdResolvedGetsTheTunLink();
    void test_runEndsWhenDnsCannotBeApplied_data();
    void test_runEndsWhenDnsCannotBeApplied();

private:
    void startServer();
    void startOvpncli(QProcess& ovpncli, const QString& resolvectlLog = QString(),
                      const QByteArray& extra = QByteArray());
    bool waitForResolvConf(const std::function<bool(const QByteArray&)>& condition) const;
    QString writeConfig(const QByteArray& extra = QByteArray());

    QTemporaryDir m_dir;
    QString m_pki;
    QByteArray m_original;
    uint m_originalMode = 0;
    std::unique_ptr<TestServer> m_server;
};

void OvpncliDnsTest::initTestCase() {
    QVERIFY2(qEnvironmentVariable("VPN_TEST_ENV") == "1", "runs only inside scripts/test-env");
    // Never the machine's own file: /etc/resolv.conf must be the private one.
    const QString source = qEnvironmentVariable("VPN_PRIVATE_RESOLV_CONF_SOURCE");
    QVERIFY2(!source.isEmpty(), "runs only inside tests/support/private-resolv-conf");
    struct stat a {
    }, b{};
    QCOMPARE(::stat(QFile::encodeName(source).constData(), &a), 0);
    QCOMPARE(::stat(QFile::encodeName(kResolvConf).constData(), &b), 0);
    QVERIFY(a.st_dev == b.st_dev && a.st_ino == b.st_ino);

    m_pki = m_dir.filePath("pki");
    QCOMPARE(QProcess::execute(kSupport + "/make-test-pki", {m_pki}), 0);
    m_original = readAll(kResolvConf);
    m_originalMode = modeOf(kResolvConf);
    QVERIFY(!m_original.isEmpty());
}

void OvpncliDnsTest::init() {
    startServer();
}

void OvpncliDnsTest::cleanup() {
    m_server.reset();
    QTRY_VERIFY_WITH_TIMEOUT(guards().isEmpty(), kWaitMs);
    // Every case ends with the old file, byte for byte, and nothing of ours left.
    QCOMPARE(readAll(kResolvConf), m_original);
    QCOMPARE(modeOf(kResolvConf), m_originalMode);
    QVERIFY(!QFile::exists(kBackup));
    QVERIFY(privateFolders().isEmpty());
}

void OvpncliDnsTest::startServer() {
    m_server = std::make_unique<TestServer>();
    QVERIFY(m_server->start(m_dir.filePath("server"), m_pki, kPort, "udp", kNet,
                            {"--push", "dhcp-option DNS " + kPushedServer, "--push",
                             "dhcp-option DOMAIN vpn.example"}));
}

QString OvpncliDnsTest::writeConfig(const QByteArray& extra) {
    const QString credentials = m_dir.filePath("auth.txt");
    QFile file(credentials);
    file.open(QIODevice::WriteOnly);
    file.write(kUser + '\n' + kPassword + '\n');
    file.close();
    QFile ca(m_pki + "/ca.crt");
    ca.open(QIODevice::ReadOnly);
    QFile config(m_dir.filePath("client.ovpn"));
    config.open(QIODevice::WriteOnly);
    config.write("client\ndev tun\nproto udp\nremote 127.0.0.1 " + QByteArray::number(kPort) +
                 "\nnobind\nremote-cert-tls server\nauth-user-pass " + credentials.toUtf8() +
                 "\nverb 3\nserver-poll-timeout 2\nconnect-retry 1 2\n" + extra + "<ca>\n" +
                 ca.readAll() + "</ca>\n");
    return config.fileName();
}

void OvpncliDnsTest::startOvpncli(QProcess& ovpncli, const QString& resolvectlLog,
                                  const QByteArray& extra) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!resolvectlLog.isEmpty()) {
        env.insert("OVPNCLI_RESOLVECTL", kStandInResolvectl);
        env.insert("RESOLVECTL_LOG", resolvectlLog);
    }
    ovpncli.setProcessEnvironment(env);
    ovpncli.start(kOvpncli, {writeConfig(extra)});
    QVERIFY(ovpncli.waitForStarted(kWaitMs));
}

bool OvpncliDnsTest::waitForResolvConf(
    const std::function<bool(const QByteArray&)>& condition) const {
    QDeadlineTimer deadline(kWaitMs);
    while (!condition(readAll(kResolvConf)) && !deadline.hasExpired())
        QThread::msleep(20);
    return condition(readAll(kResolvConf));
}

void OvpncliDnsTest::test_pushedServersWhileConnectedOldFileAfterStop() {
    QProcess ovpncli;
    startOvpncli(ovpncli);
    QByteArray output;
    QVERIFY2(waitForOutput(ovpncli, &output, "CONNECTED\n"),
             ovpncli.readAllStandardError().constData());
    // In place as soon as the engine can read CONNECTED.
    const QByteArray during = readAll(kResolvConf);
    QVERIFY2(during.contains("\nnameserver " + kPushedServer + "\n"), during.constData());
    QVERIFY(during.contains("\nsearch vpn.example\n"));
    QVERIFY(!during.contains("192.0.2.53"));
    // Only root may read the backup.
    QCOMPARE(modeOf(kBackup), 0600u);
    QCOMPARE(modeOf("/run/ovpncli-state"), 0700u);

    QVERIFY(stopWithSigterm(ovpncli, &output));
    QCOMPARE(output, QByteArray("CONNECTED\nExiting due to signal\n"));
    QCOMPARE(readAll(kResolvConf), m_original);
}

void OvpncliDnsTest::test_oldFileBackAfterOvpncliIsKilled() {
    QProcess ovpncli;
    startOvpncli(ovpncli);
    QByteArray output;
    QVERIFY(waitForOutput(ovpncli, &output, "CONNECTED\n"));
    QVERIFY(readAll(kResolvConf).contains(kPushedServer));
    ::kill(static_cast<pid_t>(ovpncli.processId()), SIGKILL);
    QVERIFY(ovpncli.waitForFinished(kWaitMs));
    // Its guard puts the file back (and removes ovpncli's folder).
    QVERIFY(waitForResolvConf([this](const QByteArray& text) { return text == m_original; }));
}

// While openvpn restarts the connection (its routes into the tunnel may
// stay), names still go to the VPN's servers or nowhere: the old file comes
// back only once openvpn has ended.
void OvpncliDnsTest::test_serversStayWhileTheServerIsGone() {
    QProcess ovpncli;
    startOvpncli(ovpncli);
    QByteArray output;
    QVERIFY(waitForOutput(ovpncli, &output, "CONNECTED\n"));
    const QByteArray during = readAll(kResolvConf);
    QVERIFY(during.contains(kPushedServer));

    m_server->stop();
    QVERIFY(waitForOutput(ovpncli, &output, "DISCONNECTED\n"));
    QCOMPARE(readAll(kResolvConf), during);

    startServer();
    QVERIFY(waitForOutput(ovpncli, &output, "\nCONNECTED\n"));
    QCOMPARE(readAll(kResolvConf), during);
    QVERIFY(stopWithSigterm(ovpncli, &output));
    QCOMPARE(output, QByteArray("CONNECTED\nDISCONNECTED\nCONNECTED\nExiting due to signal\n"));
    QCOMPARE(readAll(kResolvConf), m_original);
}

void OvpncliDnsTest::test_nextStartPutsBackWhatNobodyCould() {
    QProcess ovpncli;
    startOvpncli(ovpncli);
    QByteArray output;
    QVERIFY(waitForOutput(ovpncli, &output, "CONNECTED\n"));
    // The guard goes first, then ovpncli: nobody is left to clean up.
    const QList<qint64> guardPids = guards();
    QCOMPARE(guardPids.size(), 1);
    ::kill(static_cast<pid_t>(guardPids.first()), SIGKILL);
    QVERIFY(waitUntilEnded(guardPids.first()));
    ::kill(static_cast<pid_t>(ovpncli.processId()), SIGKILL);
    QVERIFY(ovpncli.waitForFinished(kWaitMs));
    QVERIFY(readAll(kResolvConf).contains(kPushedServer));
    // Its folder and its run's record stay too.
    QCOMPARE(privateFolders().size(), 1);
    QCOMPARE(QDir("/run/ovpncli-state").entryList({"run-*"}, QDir::Files).size(), 1);

    // The next ovpncli puts the file back and removes what is left before
    // anything else, even when it then refuses its configuration.
    QFile refused(m_dir.filePath("refused.ovpn"));
    QVERIFY(refused.open(QIODevice::WriteOnly));
    refused.write("client\nup /bin/sh\n");
    refused.close();
    QProcess next;
    next.start(kOvpncli, {refused.fileName()});
    QVERIFY(next.waitForFinished(kWaitMs));
    QCOMPARE(next.exitCode(), 2);
    QCOMPARE(readAll(kResolvConf), m_original);
    QVERIFY(next.readAllStandardError().contains("DNS settings left by an earlier run"));
    QCOMPARE(privateFolders(), QStringList());
    QCOMPARE(QDir("/run/ovpncli-state").entryList({"run-*"}, QDir::Files), QStringList());
}

void OvpncliDnsTest::test_systemdResolvedGetsTheTunLink() {
    const QString log = m_dir.filePath("resolvectl.log");
    QFile::remove(log);
    QProcess ovpncli;
    // The tun link stays while openvpn reconnects, as a provider's
    // configuration usually asks.
    startOvpncli(ovpncli, log, "persist-tun\n");
    QByteArray output;
    QVERIFY2(waitForOutput(ovpncli, &output, "CONNECTED\n"),
             ovpncli.readAllStandardError().constData());
    // The stand-in records what resolvectl reads: operands only, no option.
    const QList<QByteArray> calls = readAll(log).trimmed().split('\n');
    QCOMPARE(calls.size(), 3);
    const QByteArray device = calls.at(0).split(' ').value(1);
    QVERIFY(device.startsWith("tun"));
    QCOMPARE(calls.at(0), "dns " + device + ' ' + kPushedServer);
    QCOMPARE(calls.at(1), "domain " + device + " ~. vpn.example");
    QCOMPARE(calls.at(2), "default-route " + device + " yes");
    // The resolver file is not touched on that road.
    QCOMPARE(readAll(kResolvConf), m_original);

    // The server goes: the link keeps the VPN's servers while openvpn tries again...
    m_server->stop();
    QVERIFY(waitForOutput(ovpncli, &output, "DISCONNECTED\n"));
    QCOMPARE(readAll(log).trimmed().split('\n').size(), 3);
    // ...and they go with the link when openvpn ends: nothing is left to take back.
    QVERIFY(stopWithSigterm(ovpncli, &output));
    QCOMPARE(::if_nametoindex(device.constData()), 0u);
    QCOMPARE(readAll(log).trimmed().split('\n').size(), 3);
}

void OvpncliDnsTest::test_runEndsWhenDnsCannotBeApplied_data() {
    QTest::addColumn<bool>("readOnlyFile");
    QTest::addColumn<QString>("resolvectl");
    QTest::newRow("a read-only resolver file") << true << QString();
    QTest::newRow("resolvectl fails") << false << QStringLiteral("/bin/false");
}

// Names must never go elsewhere while the tunnel reads as up: the run ends
// without CONNECTED, openvpn ends, and nothing of the VPN's is left.
void OvpncliDnsTest::test_runEndsWhenDnsCannotBeApplied() {
    QFETCH(bool, readOnlyFile);
    QFETCH(QString, resolvectl);
    const QByteArray file = QFile::encodeName(kResolvConf);
    if (readOnlyFile)
        QCOMPARE(
            ::mount(nullptr, file.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
            0);
    QProcess ovpncli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!resolvectl.isEmpty())
        env.insert("OVPNCLI_RESOLVECTL", resolvectl);
    ovpncli.setProcessEnvironment(env);
    ovpncli.start(kOvpncli, {writeConfig()});
    const bool ended = ovpncli.waitForFinished(kWaitMs);
    if (readOnlyFile)
        QCOMPARE(::mount(nullptr, file.constData(), nullptr, MS_REMOUNT | MS_BIND, nullptr), 0);
    QVERIFY(ended);
    const QByteArray errors = ovpncli.readAllStandardError();
    QCOMPARE(ovpncli.readAllStandardOutput(), QByteArray());
    QCOMPARE(ovpncli.exitCode(), 1);
    QVERIFY2(errors.contains("\novpncli: run ended: DNS settings not applied\n"),
             errors.constData());
    QCOMPARE(openVpnProcesses(), QList<qint64>{m_server->pid()});
    QCOMPARE(readAll(kResolvConf), m_original);
}

QTEST_GUILESS_MAIN(OvpncliDnsTest)
#include "OvpncliDnsTest.moc"
