// The real executable in a session without XDG_RUNTIME_DIR (su, sudo -i, some
// ssh sessions): its private folder is in the user's cache folder, and the
// internet probe (online, so no offline alert), the guard against a second
// instance and its socket work there as with a runtime folder.
#include "AppTestBundle.h"

#include "../../provider-api/ProviderProcess.h"

#include <QProcessEnvironment>
#include <QtTest>
#include <QUrl>

#include <signal.h>
#include <sys/stat.h>

using namespace apptest;

namespace {

// Starts the real program as a child process, twice over, and judges it from outside by its log
// file, the modes of its folders, its error output and its exit codes. initTestCase builds one
// environment inside a temporary home, and start hands that same environment to both processes, so
// the second looks in the same folders as the first. The checks lean on their order: the first
// process must have reached a known log line before its folders are examined, and must still run
// when the second one starts.
const QString kExecutable = QStringLiteral(VPN_BUNDLE_DIR "/Contents/MacOS/VPN by Calvenor");

// Uses lstat, so a symbolic link is judged itself and not its target. The mask keeps the setuid,
// setgid and sticky bits: a folder of mode 02700 does not pass as 0700. A path that cannot be read
// gives -1, which equals no mode.
int modeOf(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

bool isSocket(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

class TestAppWithoutRuntimeFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void probeAndSecondStartWork();

private:
    QProcess* start(QProcess& process);
    QByteArray log() const {
        return readFile(m_home.path() +
                        QStringLiteral("/data/vaz.urozereder.udu.vav/app_mac_logs.log"));
    }

    // Near the root: the cache folder must leave room for a local socket's name.
    QTemporaryDir m_home{QStringLiteral("/tmp/no-runtime-XXXXXX")};
    QProcessEnvironment m_environment;
};

void TestAppWithoutRuntimeFolder::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    QVERIFY(QFileInfo(kExecutable).isExecutable());
    m_environment = QProcessEnvironment::systemEnvironment();
    m_environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    const QList<QPair<QString, QString>> folders = {
        {QStringLiteral("HOME"), QStringLiteral("home")},
        {QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("config")},
        {QStringLiteral("XDG_DATA_HOME"), QStringLiteral("data")},
        {QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("cache")},
        {QStringLiteral("XDG_STATE_HOME"), QStringLiteral("state")}};
    for (const auto& folder : folders) {
        const QString path = m_home.path() + QLatin1Char('/') + folder.second;
        QVERIFY(QDir().mkpath(path));
        m_environment.insert(folder.first, path);
    }
}

QProcess* TestAppWithoutRuntimeFolder::start(QProcess& process) {
    process.setProcessEnvironment(m_environment);
    process.start(kExecutable, QStringList());
    return process.waitForStarted(10000) ? &process : nullptr;
}

void TestAppWithoutRuntimeFolder::probeAndSecondStartWork() {
    // The backend stand-in on the probe host and "Host URL" built into the client.
    const QUrl host(QStringLiteral("http://127.0.0.1:18080"));
    ProviderProcess provider;
    QVERIFY(provider.start({QStringLiteral("--bind"), host.host()}, host.port()));

    QProcess first;
    QVERIFY(start(first));
    QVERIFY2(QTest::qWaitFor([&] { return log().contains("|SplashVC| registerVpn"); }, 60000),
             log().constData());
    // These two absences mean something only after the wait above: a log that is still empty would
    // pass them too.
    QVERIFY2(!log().contains("checkConnection: No internet"), log().constData());
    QVERIFY2(!log().contains("No guard against a second instance"), log().constData());

    const QString folder = m_home.path() + QStringLiteral("/cache/vaz.urozereder.udu.vav/run");
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(QFileInfo(folder).path()), 0700);
    QTRY_VERIFY_WITH_TIMEOUT(isSocket(folder + QStringLiteral("/instance.socket")), 30000);
    QCOMPARE(modeOf(folder + QStringLiteral("/probe")), 0700);

    // Counted before the second start, so that a line from the first start cannot satisfy the wait
    // below: with 1 here, the log must reach 2.
    const int activations = log().count("|AppDelegate| applicationDidBecomeActive");
    QProcess second;
    QVERIFY(start(second));
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAllStandardError().contains(
        "|AppDelegate| VPN by Calvenor runs already: its window comes forward."));
    QVERIFY(QTest::qWaitFor(
        [&] { return log().count("|AppDelegate| applicationDidBecomeActive") > activations; },
        30000));

    QCOMPARE(::kill(pid_t(first.processId()), SIGTERM), 0);
    QVERIFY(first.waitForFinished(30000));
    // A process that SIGTERM kills outright is reported as CrashExit, so NormalExit with code 0
    // shows that the program handled the signal and left by itself.
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestAppWithoutRuntimeFolder)
#include "tst_AppWithoutRuntimeFolder.moc"
