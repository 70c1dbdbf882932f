// The real executable of the built bundle, driven from outside as the desktop
// and the user would: its log file, its launcher (the real quillonboot with
// corvashelm) told to quit, signals, a kill, and a second start.
#include "AppTestBundle.h"
#include "ScreenShots.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QtTest>

#include <signal.h>
#include <unistd.h>

using namespace apptest;

namespace {

const QString kExecutable = QStringLiteral(VPN_BUNDLE_DIR "/Contents/MacOS/VPN by Calvenor");

qint64 parentOf(qint64 pid) {
    // "pid (comm) state ppid ...": the name may hold blanks, so read after the last ')'.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return close < 0 ? -1 : stat.mid(close + 2).split(' ').value(1).toLongLong();
}

bool isAlive(qint64 pid) {
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const int close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) != "Z";
}

// The children of `parent` whose program file is named `name`.
QList<qint64> childrenNamed(qint64 parent, const QString& name) {
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && parentOf(pid) == parent && isAlive(pid) &&
            QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName() ==
                name) {
            found.append(pid);
        }
    }
    return found;
}

QString runTool(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished(2000);
        return QString();
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// What xwininfo says of the application's main window: "IsViewable",
// "IsUnMapped", "IsUnviewable", or "" when there is none. The tray icon's
// window and the splash's alert bear the same name; the main window is the
// one of its size.
QString windowMapState() {
    const QString tree = runTool(QStringLiteral("xwininfo"), {"-root", "-tree"});
    static const QRegularExpression line(
        QStringLiteral("(0x[0-9a-f]+) \"VPN by Calvenor\": \\(.*\\)\\s+(\\d+)x(\\d+)\\+"));
    auto matches = line.globalMatch(tree);
    while (matches.hasNext()) {
        const auto match = matches.next();
        if (match.captured(2).toInt() != 522 || match.captured(3).toInt() != 319) {
            continue;
        }
        const QString info = runTool(QStringLiteral("xwininfo"), {"-id", match.captured(1)});
        static const QRegularExpression state(QStringLiteral("Map State: (\\w+)"));
        const auto found = state.match(info);
        return found.hasMatch() ? found.captured(1) : QString();
    }
    return QString();
}

QString linkTarget(const QString& path) {
    char buffer[256];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer - 1);
    return n > 0 ? QString::fromUtf8(buffer, int(n)) : QString();
}

// One run of the application with a home of its own.
class AppRun {
public:
    explicit AppRun(const QString& homeFolder)
        : m_home(homeFolder) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder = m_home + QLatin1Char('/') + QString::fromLatin1(name).toLower();
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
            environment.insert(QLatin1String(name), folder);
        }
        m_process.setProcessEnvironment(environment);
    }
    ~AppRun() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(60000);
        }
    }

    bool start(const QStringList& arguments = {}) {
        m_process.start(kExecutable, arguments);
        return m_process.waitForStarted(60000);
    }
    QProcess& process() { return m_process; }
    qint64 pid() const { return m_process.processId(); }
    QString logFile() const {
        return m_home + QStringLiteral("/xdg_data_home/vaz.urozereder.udu.vav/app_mac_logs.log");
    }
    QByteArray log() const { return readFile(logFile()); }
    bool waitForLog(const QByteArray& text, int timeoutMs = 20000) {
        return QTest::qWaitFor([&] { return log().contains(text); }, timeoutMs);
    }
    QByteArray defaultsText() const {
        return readFile(m_home + QStringLiteral("/xdg_config_home/vaz.urozereder.udu.vav.ini"));
    }
    QList<qint64> launchers() const { return childrenNamed(pid(), QStringLiteral("quillonboot")); }

private:
    QString m_home;
    QProcess m_process;
};

bool waitForEnd(const QList<qint64>& pids, int timeoutMs) {
    return QTest::qWaitFor(
        [&] {
            for (qint64 pid : pids) {
                if (isAlive(pid)) {
                    return false;
                }
            }
            return true;
        },
        timeoutMs);
}

} // namespace

class TestAppProcess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void launcherRunsTheServiceOnAPipeOfItsOwn();
    void signalEndsThroughTheRoad_data();
    void signalEndsThroughTheRoad();
    void killedApplicationTakesTheServiceAlong();
    void secondStartBringsTheFirstForward();

private:
    // Starts a run and waits until its launcher and service are up; the pids.
    bool startWithService(AppRun& run, qint64* launcher, qint64* service,
                          const QStringList& arguments = {});

    QScopedPointer<QTemporaryDir> m_home;
};

void TestAppProcess::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    QVERIFY(QFileInfo(kExecutable).isExecutable());
    prepareScreenTest();
}

void TestAppProcess::init() {
    m_home.reset(new QTemporaryDir);
}

void TestAppProcess::cleanup() {
    m_home.reset();
}

bool TestAppProcess::startWithService(AppRun& run, qint64* launcher, qint64* service,
                                      const QStringList& arguments) {
    if (!run.start(arguments) || !run.waitForLog("|VPN| Run service. DONE.")) {
        return false;
    }
    if (!QTest::qWaitFor([&] { return run.launchers().size() == 1; }, 60000)) {
        return false;
    }
    *launcher = run.launchers().first();
    if (!QTest::qWaitFor([&] { return childrenNamed(*launcher, "corvashelm").size() == 1; },
                         60000)) {
        return false;
    }
    *service = childrenNamed(*launcher, QStringLiteral("corvashelm")).first();
    return true;
}

void TestAppProcess::launcherRunsTheServiceOnAPipeOfItsOwn() {
    AppRun run(m_home->path());
    qint64 launcher = 0;
    qint64 service = 0;
    QVERIFY(startWithService(run, &launcher, &service));

    // Standard error is no terminal here: the log went to the file, from the second line on.
    const QByteArray log = run.log();
    QVERIFY(log.startsWith("[AppDelegate] Handle notification: "));
    QVERIFY(log.contains("|VPN| Run service. Set Launcher URL: 'file://" VPN_BUNDLE_DIR
                         "/Contents/Resources/quillonboot'."));
    const QByteArray errorOutput = run.process().readAllStandardError();
    QVERIFY2(!errorOutput.contains("|MainWindowVC|"), errorOutput.constData());

    // The launcher reads a pipe whose other end only the application holds,
    // close-on-exec, so nothing the application starts later keeps it open.
    const QString input = linkTarget(QStringLiteral("/proc/%1/fd/0").arg(launcher));
    QVERIFY2(input.startsWith("pipe:"), qPrintable(input));
    QString writer;
    for (const QString& fd : QDir(QStringLiteral("/proc/%1/fd").arg(run.pid())).entryList()) {
        if (linkTarget(QStringLiteral("/proc/%1/fd/%2").arg(run.pid()).arg(fd)) == input) {
            writer = fd;
        }
    }
    QVERIFY(!writer.isEmpty());
    const QByteArray info =
        readFile(QStringLiteral("/proc/%1/fdinfo/%2").arg(run.pid()).arg(writer));
    const QRegularExpression flags(QStringLiteral("flags:\\s+([0-7]+)"));
    const auto match = flags.match(QString::fromUtf8(info));
    QVERIFY(match.hasMatch());
    QVERIFY(match.captured(1).toLongLong(nullptr, 8) & 02000000); // O_CLOEXEC
    // Its own process group: a Ctrl-C meant for the application does not reach it.
    QVERIFY(::getpgid(pid_t(launcher)) == pid_t(launcher));

    run.process().terminate();
    QVERIFY(run.process().waitForFinished(20000));
    QVERIFY(waitForEnd({launcher, service}, 20000));
}

void TestAppProcess::signalEndsThroughTheRoad_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestAppProcess::signalEndsThroughTheRoad() {
    QFETCH(int, signalNumber);
    AppRun run(m_home->path());
    qint64 launcher = 0;
    qint64 service = 0;
    QVERIFY(startWithService(run, &launcher, &service));

    QCOMPARE(::kill(pid_t(run.pid()), signalNumber), 0);
    QVERIFY(run.process().waitForFinished(20000));
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), 0);
    const QByteArray log = run.log();
    QVERIFY(log.contains(
        QStringLiteral("|AppDelegate| Signal %1: terminate.").arg(signalNumber).toUtf8()));
    QVERIFY(log.contains("|AppDelegate| applicationShouldTerminate"));
    // "quit" went to the launcher; both it and the service ended.
    QVERIFY(log.contains("|VPN| Close service. DONE."));
    QVERIFY(!log.contains("fatal error"));
    QVERIFY(waitForEnd({launcher, service}, 20000));
    QVERIFY(run.defaultsText().contains("NotFirstRun=true"));
}

void TestAppProcess::killedApplicationTakesTheServiceAlong() {
    AppRun run(m_home->path());
    qint64 launcher = 0;
    qint64 service = 0;
    QVERIFY(startWithService(run, &launcher, &service));
    run.process().kill();
    QVERIFY(run.process().waitForFinished(60000));
    // The launcher reads the end of its input and ends the service.
    QVERIFY(waitForEnd({launcher, service}, 30000));
}

void TestAppProcess::secondStartBringsTheFirstForward() {
    AppRun first(m_home->path());
    QVERIFY(first.start({QStringLiteral("LAUNCHED_AS_LOGIN_ITEM")}));
    QVERIFY(first.waitForLog("|AppDelegate| didBecomeActive from login items"));
    QVERIFY(first.waitForLog("|VPN| Run service. DONE."));
    QTest::qWait(300);
    QVERIFY(windowMapState() != QStringLiteral("IsViewable"));
    const QByteArray firstLog = first.log();

    AppRun second(m_home->path());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(second.start());
    QVERIFY(second.process().waitForFinished(20000));
    QCOMPARE(second.process().exitCode(), 0);
    QVERIFY(second.process().readAllStandardError().contains(
        "|AppDelegate| VPN by Calvenor runs already: its window comes forward."));
    // The second start touched nothing of the first: its log goes on.
    QVERIFY(first.log().startsWith(firstLog));
    QVERIFY(QTest::qWaitFor(
        [&] { return first.log().count("|AppDelegate| applicationDidBecomeActive") == 2; }, 60000));
    QTRY_COMPARE_WITH_TIMEOUT(windowMapState(), QStringLiteral("IsViewable"), 60000);
    QCOMPARE(first.process().state(), QProcess::Running);
    QCOMPARE(first.launchers().size(), 1);
    ScreenShots::saveScreen(QStringLiteral("after-second-start"));

    first.process().terminate();
    QVERIFY(first.process().waitForFinished(20000));
    QCOMPARE(first.process().exitCode(), 0);
}

QTEST_MAIN(TestAppProcess)
#include "tst_AppProcess.moc"
