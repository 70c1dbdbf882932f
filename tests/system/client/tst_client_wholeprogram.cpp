// The client as a desktop user meets it. tests/system/client/client-world
// installs the product in a mount view of its own (the whole bundle under
// /opt, the sudoers rules, the group with a normal user in it); this test, as
// root, plays the provider: provider-api over HTTPS (a CA of the test's own,
// which the user's side trusts) named as "Host URL" in the installed
// configuration, a plain one on the client's built-in internet-probe host, and
// a real OpenVPN server for each country the user connects to. The user's side
// (client-user-walk) runs as that normal user in a session of its own (bus,
// unlocked keyring, the shared display) and walks through the application's
// screens up to its end; then nothing of the run may be left behind.
#include "ProcessList.h"
#include "PropertyList.h"
#include "ScreenShots.h"
#include "UserSession.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <stdlib.h>

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool run(const QString& program, const QStringList& arguments) {
    return QProcess::execute(program, arguments) == 0;
}

// The first line of a started provider-api: "provider-api: listening on URL".
QString listeningUrl(QProcess& provider) {
    if (!provider.waitForStarted(10000) ||
        !QTest::qWaitFor(
            [&] { return provider.canReadLine() || provider.state() == QProcess::NotRunning; },
            15000)) {
        return QString();
    }
    const QByteArray line = provider.readLine().trimmed();
    const int at = line.indexOf("listening on ");
    return at < 0 ? QString() : QString::fromUtf8(line.mid(at + 13));
}

// Stops a provider-api, however it went.
void stopProcess(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

struct ServerPlan {
    const char* country;
    int port;
    const char* net;
};

// The provider's demo countries the user connects to (ids 1 and 2).
const ServerPlan kServers[] = {{"Germany", 1194, "10.8.1.0"}, {"United States", 1195, "10.8.2.0"}};

} // namespace

class TestClientWholeProgram : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void theUserWalksThroughTheApplication();
    void nothingOfTheRunIsLeft();

private:
    bool startProvider();
    bool startProbeHost();
    bool configureInstalledBundle();
    bool startServer(const ServerPlan& plan);
    bool prepareHome();
    QList<qint64> clientOpenVpns() const;
    QStringList tunnelAddresses() const;
    QString appLog() const {
        return m_home + QStringLiteral("/data/vaz.urozereder.udu.vav/app_mac_logs.log");
    }

    QTemporaryDir m_work;
    QString m_installed;
    QString m_home;
    uid_t m_uid = 0;
    QByteArray m_originalResolvConf;
    QString m_bundleCopy;
    QString m_providerUrl;
    QString m_servedVersion;
    QProcess m_provider;
    QProcess m_probeHost;
    QList<QProcess*> m_servers;
    QProcess m_walk;
    bool m_walked = false;
};

void TestClientWholeProgram::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    QVERIFY2(qEnvironmentVariable("VPN_CLIENT_WORLD") == QLatin1String("1"),
             "run inside tests/system/client/client-world");
    QVERIFY(!qEnvironmentVariable("VPN_PRIVATE_RESOLV_CONF_SOURCE").isEmpty());
    QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
    m_installed = qEnvironmentVariable("VPN_INSTALLED_BUNDLE");
    m_uid = qEnvironmentVariable("VPN_TEST_USER_UID").toUInt();
    QVERIFY(m_uid > 0);
    QVERIFY(::getgrnam("calvenor") != nullptr);
    QVERIFY(
        QFileInfo(m_installed + QStringLiteral("/Contents/Resources/quillonboot")).isExecutable());
    QVERIFY(
        QFileInfo(m_installed + QStringLiteral("/Contents/Resources/corvashelm")).isExecutable());
    m_bundleCopy = qEnvironmentVariable("VPN_INSTALLED_BUNDLE_COPY");
    QVERIFY(QFileInfo(m_bundleCopy + QStringLiteral("/Contents/Info.plist")).isFile());
    m_originalResolvConf = readFile(QStringLiteral("/etc/resolv.conf"));

    QVERIFY(run(QStringLiteral(VPN_SOURCE_DIR "/tests/support/make-test-pki"),
                {m_work.path() + QStringLiteral("/pki")}));
    // The provider serves the installed version: the update dialog finds the
    // latest one installed (a newer one would start the splash's auto-update).
    const QVariantMap info =
        platform::PropertyList::readFile(m_installed + QStringLiteral("/Contents/Info.plist"))
            .toMap();
    m_servedVersion = info.value(QStringLiteral("CFBundleShortVersionString")).toString() +
                      QLatin1Char('.') + info.value(QStringLiteral("CFBundleVersion")).toString();
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)+$")).match(m_servedVersion).hasMatch(),
        qPrintable(m_servedVersion));
    QVERIFY(startProvider());
    QVERIFY(startProbeHost());
    QVERIFY(configureInstalledBundle());
    for (const ServerPlan& plan : kServers) {
        QVERIFY2(startServer(plan), plan.country);
    }
    QVERIFY(prepareHome());
}

bool TestClientWholeProgram::startProvider() {
    // Over HTTPS with the test CA's server certificate, on any free port.
    const QString pki = m_work.path() + QStringLiteral("/pki");
    m_provider.setProgram(QStringLiteral(VPN_BINARY_DIR "/provider-api/provider-api"));
    m_provider.setArguments(
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--bind"),
         QStringLiteral("127.0.0.1"), QStringLiteral("--cert"), pki + QStringLiteral("/server.crt"),
         QStringLiteral("--key"), pki + QStringLiteral("/server.key"), QStringLiteral("--accounts"),
         m_work.path() + "/accounts", QStringLiteral("--vpn-ca"), pki + QStringLiteral("/ca.crt"),
         QStringLiteral("--latest-version"), m_servedVersion});
    m_provider.setStandardErrorFile(m_work.path() + QStringLiteral("/provider-api.log"));
    m_provider.start();
    m_providerUrl = listeningUrl(m_provider);
    return m_providerUrl.startsWith(QLatin1String("https://127.0.0.1:"));
}

bool TestClientWholeProgram::startProbeHost() {
    // The internet probe asks the host built into the client, over plain HTTP.
    m_probeHost.setProgram(QStringLiteral(VPN_BINARY_DIR "/provider-api/provider-api"));
    m_probeHost.setArguments({QStringLiteral("--port"), QStringLiteral("18080"),
                              QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
    m_probeHost.setStandardErrorFile(m_work.path() + QStringLiteral("/probe-host.log"));
    m_probeHost.start();
    return listeningUrl(m_probeHost) == QLatin1String("http://127.0.0.1:18080");
}

bool TestClientWholeProgram::configureInstalledBundle() {
    // As an administrator points the installed package at the provider: its
    // configuration lists, through the copy behind the read-only installed view.
    const QString resources = m_bundleCopy + QStringLiteral("/Contents/Resources/");
    const auto rewrite = [&](const QString& name, const QVariantMap& values) {
        QVariantMap config = platform::PropertyList::readFile(resources + name).toMap();
        if (config.isEmpty()) {
            return false;
        }
        for (auto it = values.begin(); it != values.end(); ++it) {
            config.insert(it.key(), it.value());
        }
        QFile file(resources + name);
        const QByteArray xml = platform::PropertyList::toXml(config);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(xml) == xml.size();
    };
    // The release list extends the common one: both name the provider.
    const QVariantMap provider{
        {QStringLiteral("Host URL"), m_providerUrl},
        {QStringLiteral("UpdateUrlLatestVersion"), m_providerUrl + "/update/latest"},
        {QStringLiteral("Update Url Direct"), m_providerUrl + "/update/VPNbyCalvenor.deb"}};
    return rewrite(QStringLiteral("CommonConfig.plist"), provider) &&
           rewrite(QStringLiteral("ReleaseConfig.plist"), provider) &&
           platform::PropertyList::readFile(
               m_installed + QStringLiteral("/Contents/Resources/ReleaseConfig.plist"))
                   .toMap()
                   .value(QStringLiteral("Host URL")) == m_providerUrl;
}

bool TestClientWholeProgram::startServer(const ServerPlan& plan) {
    auto* server = new QProcess(this);
    m_servers.append(server);
    const QString dir = m_work.path() + QStringLiteral("/server-%1").arg(plan.port);
    server->setProgram(QStringLiteral(VPN_SOURCE_DIR "/tests/support/openvpn-test-server"));
    server->setArguments({QStringLiteral("--dir"), dir, QStringLiteral("--port"),
                          QString::number(plan.port), QStringLiteral("--accounts"),
                          m_work.path() + QStringLiteral("/accounts"), QStringLiteral("--net"),
                          QLatin1String(plan.net), QStringLiteral("--pki"),
                          m_work.path() + QStringLiteral("/pki")});
    server->setProcessChannelMode(QProcess::MergedChannels);
    server->start();
    if (!server->waitForStarted(10000)) {
        return false;
    }
    QByteArray log;
    const bool ready = QTest::qWaitFor(
        [&] {
            log += server->readAll();
            return log.contains("Initialization Sequence Completed") ||
                   server->state() == QProcess::NotRunning;
        },
        30000);
    if (!ready || !log.contains("Initialization Sequence Completed")) {
        qWarning("%s", log.constData());
        return false;
    }
    return true;
}

bool TestClientWholeProgram::prepareHome() {
    m_home = usersession::makeHome(
        QStringLiteral("/tmp/calvtest.XXXXXX"), m_uid, {QStringLiteral("shots")},
        {{QStringLiteral(CLIENT_USER_WALK), QStringLiteral("walk")},
         {m_work.path() + QStringLiteral("/pki/ca.crt"), QStringLiteral("test-ca.crt")}},
        {});
    return !m_home.isNull();
}

void TestClientWholeProgram::cleanupTestCase() {
    if (m_walk.state() != QProcess::NotRunning) {
        m_walk.kill();
        m_walk.waitForFinished(10000);
    }
    for (QProcess* server : m_servers) {
        server->terminate();
        if (!server->waitForFinished(10000)) {
            server->kill();
            server->waitForFinished(5000);
        }
    }
    stopProcess(m_provider);
    stopProcess(m_probeHost);
    if (!m_home.isEmpty()) {
        run(QStringLiteral("rm"), {QStringLiteral("-rf"), m_home});
    }
}

QList<qint64> TestClientWholeProgram::clientOpenVpns() const {
    QList<qint64> pids = processlist::named("openvpn");
    for (QProcess* server : m_servers) {
        pids.removeAll(server->processId());
    }
    return pids;
}

QStringList TestClientWholeProgram::tunnelAddresses() const {
    QProcess ip;
    ip.start(QStringLiteral("ip"),
             {QStringLiteral("-o"), QStringLiteral("-4"), QStringLiteral("addr")});
    if (!ip.waitForFinished(5000)) {
        return {QStringLiteral("(ip did not answer)")};
    }
    // The servers hold 10.8.N.1; a client gets a higher address.
    static const QRegularExpression client(
        QStringLiteral("inet (10\\.8\\.\\d+\\.([2-9]|[1-9][0-9]+))/"));
    QStringList found;
    auto matches = client.globalMatch(QString::fromUtf8(ip.readAllStandardOutput()));
    while (matches.hasNext()) {
        found.append(matches.next().captured(1));
    }
    return found;
}

void TestClientWholeProgram::theUserWalksThroughTheApplication() {
    m_walk.setProgram(QStringLiteral("setpriv"));
    m_walk.setArguments(usersession::walkArguments(m_uid, m_home, m_installed));
    m_walk.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray pending;
    const QMetaObject::Connection lines = connect(&m_walk, &QProcess::readyRead, this, [&] {
        pending += m_walk.readAll();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            qInfo("walk| %s", pending.left(end).constData());
            pending.remove(0, end + 1);
        }
    });
    m_walk.start();
    QVERIFY(m_walk.waitForStarted(10000));
    const bool ended =
        QTest::qWaitFor([&] { return m_walk.state() == QProcess::NotRunning; }, 200000);
    m_walked = true;
    disconnect(lines);

    // The pictures of the screens, as test artefacts.
    for (const QString& name :
         QDir(m_home + QStringLiteral("/shots")).entryList({QStringLiteral("*.png")})) {
        const QString target = ScreenShots::folder() + QLatin1Char('/') + name;
        QFile::remove(target);
        if (QFile::copy(m_home + QStringLiteral("/shots/") + name, target)) {
            qInfo("screenshot: %s", qPrintable(target));
        }
    }
    const QByteArray log = readFile(appLog());
    const QString logTail =
        QString::fromUtf8(log.mid(qMax(0, log.size() - 6000))).prepend("The application's log:\n");
    QVERIFY2(ended, qPrintable(logTail));
    QVERIFY2(m_walk.exitStatus() == QProcess::NormalExit && m_walk.exitCode() == 0,
             qPrintable(logTail));

    // The application spoke to the provider over HTTPS only; the plain host
    // answered the internet probe and nothing else.
    const QByteArray provider = readFile(m_work.path() + QStringLiteral("/provider-api.log"));
    for (const char* route : {"GET create ", "GET serverlist ", "GET serverovpn ", "GET latest "}) {
        QVERIFY2(provider.contains(route), provider.constData());
    }
    const QByteArray probes = readFile(m_work.path() + QStringLiteral("/probe-host.log"));
    QVERIFY2(probes.contains("GET probe "), probes.constData());
    for (const QByteArray& line : probes.split('\n')) {
        QVERIFY2(line.isEmpty() || line.contains("GET probe "), line.constData());
    }
}

void TestClientWholeProgram::nothingOfTheRunIsLeft() {
    QVERIFY2(m_walked, "the walk did not run");
    const QByteArray installed = QFile::encodeName(m_installed);
    // The client, its sudo, the launcher and the backend service have ended.
    QTRY_VERIFY2_WITH_TIMEOUT(processlist::mentioning(installed).isEmpty(),
                              qPrintable(processlist::mentioning(installed).join('\n')), 30000);
    for (const char* name : {"ovpncli", "quillonboot", "corvashelm"}) {
        QVERIFY2(processlist::named(name).isEmpty(), name);
    }
    QTRY_VERIFY_WITH_TIMEOUT(clientOpenVpns().isEmpty(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(tunnelAddresses(), QStringList(), 15000);
    QCOMPARE(readFile(QStringLiteral("/etc/resolv.conf")), m_originalResolvConf);
    // Nothing of the user runs on.
    const auto userProcesses = [this] {
        QStringList found;
        for (qint64 pid : processlist::allPids()) {
            const QByteArray status = processlist::readProcFile(pid, "status");
            const QRegularExpression uid(QStringLiteral("\nUid:\\s+%1\\s").arg(m_uid));
            if (uid.match(QString::fromLatin1(status)).hasMatch() && !processlist::isZombie(pid)) {
                found.append(QString::fromUtf8(processlist::readProcFile(pid, "cmdline"))
                                 .replace(QLatin1Char('\0'), QLatin1Char(' ')));
            }
        }
        return found;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(userProcesses().isEmpty(), qPrintable(userProcesses().join('\n')),
                              15000);
    // The account's password, which the splash received, is in no file of the
    // user, of /tmp or of /run: only the servers' own list holds it. Regular
    // files only: a FIFO of another test (its display's) would block the read.
    const QList<QByteArray> account =
        readFile(m_work.path() + QStringLiteral("/accounts")).split('\n').first().split('\t');
    QCOMPARE(account.size(), 2);
    const QByteArray password = account.at(1);
    QVERIFY(password.size() >= 8);
    for (const QString& root : {m_home, QStringLiteral("/tmp"), QStringLiteral("/run")}) {
        QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.startsWith(m_work.path() + QLatin1Char('/')) ||
                QFileInfo(path).size() > 16 * 1024 * 1024) {
                continue;
            }
            QVERIFY2(!readFile(path).contains(password), qPrintable(path));
        }
    }
}

QTEST_GUILESS_MAIN(TestClientWholeProgram)
#include "tst_client_wholeprogram.moc"
