// The start-up sequence of the application delegate, in this process, under
// Xvfb with a tray owner: the log file, the launch switches, the window, a
// launch at login, the login item and the label settings with their files.
#include "AppConfig.h"
#include "AppDelegate.h"
#include "AppStorageManager.h"
#include "AppTestBundle.h"
#include "LoginItems.h"
#include "MainWindowView.h"
#include "ScreenShots.h"
#include "UserDefaults.h"

#include "../../provider-api/ProviderProcess.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using namespace apptest;

namespace {

// Written to the settings by launchSwitches() before a launch. Finding it gone afterwards shows
// that the whole domain was cleared, not just the keys the application knows.
const QString kMarkerKey = QStringLiteral("TEST_MARKER");

// Standard error pointed elsewhere for one test and put back afterwards.
class StandardErrorSwap {
public:
    // Text already buffered is flushed first, so it goes to the old target and not into fd. The
    // descriptor passed in is duplicated onto standard error and stays the caller's to close.
    // Swaps must end in reverse order, which block scope gives.
    explicit StandardErrorSwap(int fd) {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(fd, STDERR_FILENO);
    }
    ~StandardErrorSwap() {
        // Flushed while the swap still holds, or buffered lines of the test would come out on the
        // restored standard error.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }

private:
    // A duplicate of the former standard error, owned by this object and closed once it is back in
    // place.
    int m_saved = -1;
};

// Reads until read() gives 0 or an error. The descriptor must be non-blocking: an empty pipe then
// yields -1 and ends the loop, while a blocking one with an open writer would hang the test.
QByteArray readAvailable(int fd) {
    QByteArray all;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        all.append(buffer, int(n));
    }
    return all;
}

// The windows that became active, by their activation events: the splash's
// alert takes the focus when it comes, so the state alone tells too little.
class ActivationRecord : public QObject {
public:
    // Installed on the application object, the filter sees the events of every object in the main
    // thread. Create the record before the launch, or an early activation is missed.
    ActivationRecord() { qApp->installEventFilter(this); }
    ~ActivationRecord() override { qApp->removeEventFilter(this); }
    // The pointer is only compared, never followed, so a window deleted in the meantime does no
    // harm here.
    bool wasActivated(const QObject* window) const { return m_activated.contains(window); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate) {
            m_activated.insert(watched);
        }
        // False passes the event on, so recording does not change how windows get activated.
        return false;
    }

private:
    QSet<const QObject*> m_activated;
};

} // namespace

// Each case, and each data row, runs between init() and cleanup(), with a new bundle, empty
// settings and an empty log record. launch() drives a real delegate in this process, and the
// checks then read the log lines, settings, files and windows it left behind.
class TestAppStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void logFileTakesStandardError();
    void terminalKeepsStandardError();
    void launchSwitches_data();
    void launchSwitches();
    void windowIsCentredBorderlessAndShown();
    void loginLaunchStaysHiddenUntilSecondActivation();
    void loginItemFollowsTheSetting_data();
    void loginItemFollowsTheSetting();
    void labelSettingsFollowUp_data();
    void labelSettingsFollowUp();
    void postInstallPageOpensOnlyOnce();

private:
    // A delegate through its whole start-up, with the process end and the
    // link opener caught.
    void launch(const QStringList& arguments = {}, bool atLogin = false);
    // The launch's label-settings answer belongs to its case: its completion
    // runs in the same main-queue block as the request's last line.
    void waitForLabelSettings() {
        // Both counts start at zero in init(), so they are equal when each request begun has also
        // ended: after two launches, 2 and 2. A timeout marks the case failed but returns only
        // from this helper, and the caller goes on.
        QTRY_VERIFY_WITH_TIMEOUT(m_log.count("Request labelsettings. request finish") ==
                                     m_log.count("Request labelsettings. endpointUrl"),
                                 20000);
    }
    platform::UserDefaults defaults() const {
        return platform::UserDefaults::standardUserDefaults();
    }

    // Declared first and so destroyed last: the private folders outlast the bundle, the delegate
    // and the log record.
    PrivateHome m_home;
    QScopedPointer<AppTestBundle> m_bundle;
    QScopedPointer<AppDelegate> m_delegate;
    QList<QUrl> m_opened;
    int m_exits = 0;
    LogLines m_log;
};

void TestAppStartup::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    prepareScreenTest();
}

void TestAppStartup::init() {
    // The old bundle must already be gone, as cleanup() sees to. reset() would build the new one
    // first, and the old one's destructor would then clear the main bundle path just set.
    m_bundle.reset(new AppTestBundle());
    defaults().removePersistentDomain(QStringLiteral("vaz.urozereder.udu.vav"));
    QDir(PrivateHome::dataFolder()).removeRecursively();
    QDir(PrivateHome::autostartFolder()).removeRecursively();
    m_opened.clear();
    m_exits = 0;
    // Cleared last, so that lines logged during the preparation do not count in the case.
    m_log.clear();
}

// The order matters: the pending answer needs a living delegate, alerts outlive the delegate and
// are deleted after it, and the bundle goes last because its destructor kills the launcher. The
// delegate is already null when a case ended it itself.
void TestAppStartup::cleanup() {
    if (m_delegate) {
        waitForLabelSettings();
    }
    m_delegate.reset();
    closeLeftAlerts();
    m_bundle.reset();
}

// Called again within a case, this replaces the delegate but keeps settings and files, as a later
// start of the application would. The new delegate is constructed before the old one is deleted.
void TestAppStartup::launch(const QStringList& arguments, bool atLogin) {
    m_delegate.reset(new AppDelegate);
    // The end of the process is only counted, so terminate() leaves the test program running.
    m_delegate->setProcessExit([this] { ++m_exits; });
    m_delegate->setLinkOpener([this](const QUrl& url) {
        m_opened.append(url);
        return true;
    });
    bool finished = false;
    // Connected before the launch begins, so the signal cannot be missed however early it comes.
    QObject::connect(m_delegate.data(), &AppDelegate::launchFinished,
                     [&finished] { finished = true; });
    m_delegate->applicationDidFinishLaunching(QStringList{m_bundle->executable()} + arguments,
                                              atLogin);
    // The last steps follow the window's first paint.
    QVERIFY(QTest::qWaitFor([&] { return finished; }, 10000));
}

// Standard error is a pipe here, not a terminal. Lines written before the redirection are read
// back from the pipe, later ones from the log file.
void TestAppStartup::logFileTakesStandardError() {
    const QString logFile = PrivateHome::dataFolder() + QStringLiteral("/app_mac_logs.log");
    QVERIFY(QDir().mkpath(PrivateHome::dataFolder()));
    QVERIFY(writeFile(logFile, "a line of the previous run\n"));
    int lines[2];
    // Non-blocking for readAvailable(), and close-on-exec so that the launcher does not inherit
    // the pipe's own two descriptors.
    QCOMPARE(::pipe2(lines, O_NONBLOCK | O_CLOEXEC), 0);
    QByteArray before;
    {
        StandardErrorSwap swap(lines[1]);
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(m_log.contains("|VPN| Run service. DONE."), 30000);
        waitForLabelSettings();
        before = readAvailable(lines[0]);
        // The delegate ends inside the block, while the swap holds, so what it still logs does not
        // reach the test's real standard error.
        m_delegate.reset();
    }
    ::close(lines[0]);
    ::close(lines[1]);

    // Up to the redirection the lines went to the standard error of old; the
    // old log was removed, not appended to.
    QVERIFY2(before.contains("Handle notification: 'NSApplicationDidFinishLaunchingNotification"),
             before.constData());
    QVERIFY2(before.contains("Removed previous log file"), before.constData());
    // This line is logged after the redirection. It must be missing from the pipe and, as checked
    // below, present in the file.
    QVERIFY(!before.contains("|MainWindowVC| windowDidLoad"));
    const QByteArray log = readFile(logFile);
    QVERIFY(!log.contains("a line of the previous run"));
    // The notification line is expected in both places: on the old standard error and again as the
    // very first line of the file.
    QVERIFY(log.startsWith("[AppDelegate] Handle notification: "
                           "'NSApplicationDidFinishLaunchingNotification\n"));
    QVERIFY(log.contains("|MainWindowVC| windowDidLoad\n"));
    QVERIFY(log.contains("|VPN| Run service. DONE.\n"));
    // Neither the group nor others may read the log: mode 0600 passes, 0640 leaves ReadGroup in
    // the mask and fails.
    QCOMPARE(QFileInfo(logFile).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
}

void TestAppStartup::terminalKeepsStandardError() {
    // A pseudo-terminal stands for the user's terminal. O_NOCTTY keeps it from becoming the
    // controlling terminal of the test, and the master is non-blocking for readAvailable().
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(master >= 0);
    // The other end can be opened only after grantpt() and unlockpt().
    QCOMPARE(::grantpt(master), 0);
    QCOMPARE(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(terminal >= 0);
    QByteArray shown;
    {
        StandardErrorSwap swap(terminal);
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(m_log.contains("|VPN| Run service. DONE."), 30000);
        waitForLabelSettings();
        // terminate() before the reset sends the delegate through its closing steps, whose last
        // line is awaited below.
        m_delegate->terminate();
        m_delegate.reset();
        std::fflush(stderr);
        // Every poll drains the terminal, so the pieces are gathered in shown: a line split over
        // two reads is still found. The terminal end stays open until then, because reading the
        // master fails once it is closed.
        QTRY_VERIFY_WITH_TIMEOUT(
            (shown += readAvailable(master)).contains("|VPN| Close service. DONE."), 30000);
    }
    ::close(terminal);
    ::close(master);
    // Searched without a line end, unlike in the log file: a terminal by default turns LF into CR
    // LF.
    QVERIFY(shown.contains("|MainWindowVC| windowDidLoad"));
    QVERIFY(!QFileInfo::exists(PrivateHome::dataFolder() + QStringLiteral("/app_mac_logs.log")));
}

// A switch counts only as a whole argument in exact case, at any position and beside unknown
// arguments. The last three rows come close to the switches and must change nothing.
void TestAppStartup::launchSwitches_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("defaultsCleared");
    QTest::addColumn<bool>("credentialsRemoved");

    QTest::newRow("none") << QStringList{} << false << false;
    QTest::newRow("CLEAR_USERDEFAULTS") << QStringList{"CLEAR_USERDEFAULTS"} << true << false;
    QTest::newRow("CLEAR_VPN") << QStringList{"CLEAR_VPN"} << false << true;
    QTest::newRow("both, any order")
        << QStringList{"CLEAR_VPN", "-x", "CLEAR_USERDEFAULTS"} << true << true;
    QTest::newRow("lower case") << QStringList{"clear_vpn", "clear_userdefaults"} << false << false;
    QTest::newRow("with a value") << QStringList{"CLEAR_VPN=1", "CLEAR_USERDEFAULTS=YES"} << false
                                  << false;
    QTest::newRow("as an option") << QStringList{"--CLEAR_VPN", "-CLEAR_USERDEFAULTS"} << false
                                  << false;
}

void TestAppStartup::launchSwitches() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, defaultsCleared);
    QFETCH(bool, credentialsRemoved);
    AppStorageManager* storage = AppStorageManager::sharedManager();
    defaults().setString(QStringLiteral("kept unless cleared"), kMarkerKey);
    // Set to the opposite of its default, so that a cleared setting can be told from a kept one.
    storage->storeAppExitOnClose(true);
    storage->storeVPNCredentials(QStringLiteral("user-1"), QStringLiteral("pass-1"));
    // Made now when this is the keychain's first case.
    const QString deviceId = AppConfig::deviceUniqueID();
    QVERIFY(!deviceId.isEmpty());

    launch(arguments);

    QCOMPARE(defaults().stringForKey(kMarkerKey).isNull(), defaultsCleared);
    QCOMPARE(m_log.contains("|AppDelegate| APP FIRST RUN."), defaultsCleared);
    // Cleared defaults are the settings' defaults, written again.
    QCOMPARE(storage->appExitOnClose(), !defaultsCleared);
    // The case never stores this setting. It reads false after init() and becomes true only when
    // the defaults are written again after a clear.
    QCOMPARE(storage->appAutorunEnabled(), defaultsCleared);
    // Null means that no value is stored, which an empty string would not prove.
    QCOMPARE(storage->getVpnCredentials().username.isNull(), credentialsRemoved);
    QCOMPARE(storage->getVpnCredentials().password.isNull(), credentialsRemoved);
    // Other keychain items stay whatever the switches.
    QCOMPARE(storage->deviceUUID(), deviceId);
    // Written NO at every launch.
    QCOMPARE(defaults().objectForKey(QStringLiteral("zr.vpn.disabled")).toString(),
             QStringLiteral("false"));
    // The rest of the start-up is the same.
    QVERIFY(m_delegate->mainWindow()->isVisible());
    // The launcher writes its process id only once its script runs. Until then the id reads as 0
    // and counts as not running, hence the polling.
    QTRY_VERIFY_WITH_TIMEOUT(m_bundle->launcherRuns(), 30000);
    // Takes back what the case stored, so that later cases start without credentials.
    storage->removeVpnCredentials();
}

void TestAppStartup::windowIsCentredBorderlessAndShown() {
    // In place before the launch, because the window may lose the focus to the alert before the
    // first check below.
    const ActivationRecord activations;
    launch();
    MainWindowView* window = m_delegate->mainWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    // tst_AppProcess.cpp finds the main window among others of the same name by this size, so both
    // must change together.
    QCOMPARE(window->size(), QSize(522, 319));
    QCOMPARE(window->styleMask(), int(platform::Window::Borderless));
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(window->windowTitle(), QStringLiteral("VPN by Calvenor"));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The sum of both axes may be 2, which allows one pixel of rounding in each: a window 522 wide
    // at x = 0 has its centre at 260, not 261. Polled, as the window manager may move the window
    // late.
    QTRY_VERIFY_WITH_TIMEOUT(
        (window->frameGeometry().center() - available.center()).manhattanLength() <= 2, 30000);
    // Activated; or, when its splash's alert (application-modal) came first,
    // the window's activation went to the alert, as Qt hands it to a modal window.
    const auto activated = [&] {
        platform::Alert* alert = platform::Alert::current();
        return activations.wasActivated(window) ||
               (alert && alert->box() && activations.wasActivated(alert->box()));
    };
    QTRY_VERIFY_WITH_TIMEOUT(activated(), 30000);
    // Still in front: active, or behind its splash's alert, which is.
    const auto inFront = [window] {
        QWidget* active = QApplication::activeWindow();
        platform::Alert* alert = platform::Alert::current();
        // The test for a box comes before the comparison: with no active window and no box, null
        // would otherwise equal null and pass.
        return active == window || (alert && alert->box() && active == alert->box());
    };
    QTRY_VERIFY_WITH_TIMEOUT(inFront(), 30000);
    QVERIFY(!m_delegate->isFromLoginItems());
    ScreenShots::save(window, QStringLiteral("window-at-launch"));
    ScreenShots::saveScreen(QStringLiteral("screen-at-launch"));
}

void TestAppStartup::loginLaunchStaysHiddenUntilSecondActivation() {
    launch({platform::LoginItems::LaunchedAtLoginArgument}, true);
    // The launch's own activation comes first and leaves the window hidden.
    QTRY_VERIFY_WITH_TIMEOUT(m_log.contains("|AppDelegate| didBecomeActive from login items"),
                             30000);
    QVERIFY(m_log.indexOf("|AppDelegate| VPN by Calvenor launched as login item") <
            m_log.indexOf("|AppDelegate| didBecomeActive from login items"));
    // Needed beside the order check above: a missing line has index -1, which is smaller than any
    // position and would pass there.
    QVERIFY(m_log.indexOf("|AppDelegate| VPN by Calvenor launched as login item") >= 0);
    // The first activation has used up the login mark, so the next one is treated as an ordinary
    // one.
    QVERIFY(!m_delegate->isFromLoginItems());
    // That nothing happens cannot be polled for, so a window shown late gets 200 ms to appear
    // before the check.
    QTest::qWait(200);
    QVERIFY(!m_delegate->mainWindow()->isVisible());
    // Everything else of the start-up ran.
    QVERIFY(m_delegate->statusItem()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(m_bundle->launcherRuns(), 30000);

    // The next activation (a second start, brought here) shows it.
    m_delegate->applicationDidBecomeActive();
    QVERIFY(QTest::qWaitForWindowExposed(m_delegate->mainWindow(), 30000));
    // One activation came from the launch, the other from the direct call above.
    QCOMPARE(m_log.count("|AppDelegate| applicationDidBecomeActive"), 2);
}

void TestAppStartup::loginItemFollowsTheSetting_data() {
    QTest::addColumn<bool>("setting");
    QTest::addColumn<bool>("itemBefore");
    QTest::addColumn<bool>("itemAfter");
    QTest::newRow("on, none: added") << true << false << true;
    QTest::newRow("off, one: removed") << false << true << false;
    QTest::newRow("on, one: kept") << true << true << true;
    QTest::newRow("off, none: nothing") << false << false << false;
}

void TestAppStartup::loginItemFollowsTheSetting() {
    QFETCH(bool, setting);
    QFETCH(bool, itemBefore);
    QFETCH(bool, itemAfter);
    AppStorageManager::sharedManager()->storeAppAutorunEnabled(setting);
    QString before;
    if (itemBefore) {
        // The command differs from the bundle's executable on purpose: an item rewritten by the
        // launch would show it.
        before = platform::LoginItems::add(QStringLiteral("VPN by Calvenor"), "/opt/elsewhere/vpn");
        QVERIFY(!before.isNull());
    }

    launch();

    const QList<platform::LoginItem> items = platform::LoginItems::entries();
    QCOMPARE(items.size(), itemAfter ? 1 : 0);
    if (itemAfter && itemBefore) {
        // An item that is there is left as it is.
        QCOMPARE(items.first().filePath, before);
        QCOMPARE(items.first().command.first(), QStringLiteral("/opt/elsewhere/vpn"));
    } else if (itemAfter) {
        QCOMPARE(items.first().name, QStringLiteral("VPN by Calvenor"));
        // The item starts the executable with the argument that tst_AppProcess.cpp passes for a
        // hidden start.
        QCOMPARE(items.first().command,
                 (QStringList{m_bundle->executable(), "LAUNCHED_AS_LOGIN_ITEM"}));
    }
}

// Each row gives the links stored before the launch, the server's reply, and what must follow: the
// page opened, the visited mark, and the first field of the file. "<empty>" stands in that field
// when there is no usable uninstall link.
void TestAppStartup::labelSettingsFollowUp_data() {
    QTest::addColumn<QString>("storedInstall");
    QTest::addColumn<QString>("storedUninstall");
    QTest::addColumn<QByteArray>("reply"); // empty: the request fails
    QTest::addColumn<QString>("opened");   // empty: nothing is opened
    QTest::addColumn<bool>("visited");
    QTest::addColumn<QString>("fileLink");

    const QByteArray links = R"({"support": "https://help.example/s",
        "linkafterinstall": "https://welcome.example/hello?x=1",
        "linkafteruninstall": "https://bye.example/u"})";
    QTest::newRow("first launch: page opened, links stored")
        << QString() << QString() << links << "https://welcome.example/hello?x=1" << true
        << "https://bye.example/u";
    QTest::newRow("null links keep what is stored")
        << "https://old.example/in"
        << "https://old.example/out" << QByteArray(R"({"support": null, "linkafterinstall": null,
                          "linkafteruninstall": null})")
        << "https://old.example/in" << true << "https://old.example/out";
    QTest::newRow("failed request: the stored links serve")
        << "https://old.example/in"
        << "https://old.example/out" << QByteArray() << "https://old.example/in" << true
        << "https://old.example/out";
    // The mark stays false because no link was known, so a later launch can still open the page.
    QTest::newRow("no link anywhere: tried again next time")
        << QString() << QString() << QByteArray() << QString() << false << "<empty>";
    QTest::newRow("empty links")
        << QString() << QString()
        << QByteArray(R"({"support": "", "linkafterinstall": "", "linkafteruninstall": ""})")
        << QString() << false << "<empty>";
    QTest::newRow("http to this machine is opened")
        << QString() << QString()
        << QByteArray(R"({"support": "", "linkafterinstall": "http://127.0.0.1:18080/pages/i",
                          "linkafteruninstall": "http://localhost/u"})")
        << "http://127.0.0.1:18080/pages/i" << true << "http://localhost/u";
    // A refused link still sets the mark: nothing opens, yet the page counts as visited and is not
    // tried again.
    QTest::newRow("plain http elsewhere is not opened")
        << QString() << QString()
        << QByteArray(R"({"support": "", "linkafterinstall": "http://welcome.example/",
                          "linkafteruninstall": ""})")
        << QString() << true << "<empty>";
    QTest::newRow("no URL at all: visited, nothing opened")
        << QString() << QString()
        << QByteArray(R"({"support": "", "linkafterinstall": "not a link at all",
                          "linkafteruninstall": ""})")
        << QString() << true << "<empty>";
    QTest::newRow("other schemes are not opened")
        << QString() << QString()
        << QByteArray(R"({"support": "", "linkafterinstall": "file:///etc/passwd",
                          "linkafteruninstall": ""})")
        << QString() << true << "<empty>";
    // The file holds three fields parted by commas. This link would make them four, so it is
    // replaced as a whole rather than cut.
    QTest::newRow("a comma would add a field")
        << QString() << QString() << QByteArray(R"({"support": "", "linkafterinstall": "",
                          "linkafteruninstall": "https://bye.example/u,extra"})")
        << QString() << false << "<empty>";
    QTest::newRow("a blank splits the link")
        << QString() << QString() << QByteArray(R"({"support": "", "linkafterinstall": "",
                          "linkafteruninstall": "https://bye.example/a b"})")
        << QString() << false << "<empty>";
    // In the raw string \n is a backslash and an n. The JSON parser turns them into a real line
    // feed, which would start a second line in the file.
    QTest::newRow("a line break would add a line")
        << QString() << QString() << QByteArray(R"({"support": "", "linkafterinstall": "",
                          "linkafteruninstall": "https://bye.example/u\nrm -rf"})")
        << QString() << false << "<empty>";
}

void TestAppStartup::labelSettingsFollowUp() {
    QFETCH(QString, storedInstall);
    QFETCH(QString, storedUninstall);
    QFETCH(QByteArray, reply);
    QFETCH(QString, opened);
    QFETCH(bool, visited);
    QFETCH(QString, fileLink);

    // Builds the provider's fault switch: an empty reply gives "labelsettings:body=malformed", any
    // other is sent word for word after "labelsettings:body=raw:".
    const QString fault = QStringLiteral("labelsettings:body=") +
                          (reply.isEmpty() ? QStringLiteral("malformed")
                                           : QStringLiteral("raw:") + QString::fromUtf8(reply));
    ProviderProcess provider;
    QVERIFY(provider.start({QStringLiteral("--fault"), fault}));
    // Must come before launch(): it rewrites the bundle's configuration, which until now names a
    // host that refuses connections.
    m_bundle->setHost(provider.url());

    AppStorageManager* storage = AppStorageManager::sharedManager();
    storage->storePostInstallLink(storedInstall);
    storage->storePostUninstallLink(storedUninstall);
    const QString file = PrivateHome::dataFolder() + QStringLiteral("/zrpostuninstall");

    launch();
    // The answer arrives after launch() has returned. init() removed the data folder, so the file
    // can only come from this launch, and its appearance tells that the follow-up has run.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(file), 20000);

    // Checked both ways: the failure line must be there for an empty reply and absent for any
    // other.
    QVERIFY2(m_log.contains("|AppDelegate| getLabelConfig FAILED: ") == reply.isEmpty(),
             qPrintable(m_log.lines().filter("labelsettings").join('\n')));
    QCOMPARE(m_opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
    QCOMPARE(defaults().boolForKey(QStringLiteral("POST_INSTALL_URL_VISITED")), visited);
    const QString deviceId = storage->deviceUUID();
    QVERIFY(!deviceId.isEmpty());
    // The whole content is compared, so a line end or a further field would fail. Both values go
    // into one arg() call, which does not expand a percent sign inside the link again.
    QCOMPARE(QString::fromUtf8(readFile(file)),
             QStringLiteral("%1,%2,2.1.45").arg(fileLink, deviceId));
}

void TestAppStartup::postInstallPageOpensOnlyOnce() {
    AppStorageManager* storage = AppStorageManager::sharedManager();
    const QString file = PrivateHome::dataFolder() + QStringLiteral("/zrpostuninstall");
    // The bundle keeps its default host, where the request fails, so the stored link is the one
    // used.
    storage->storePostInstallLink(QStringLiteral("https://welcome.example/one"));
    launch();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(file), 20000);
    QCOMPARE(m_opened, QList<QUrl>{QUrl("https://welcome.example/one")});

    // Later launches open nothing, even with another link.
    for (const char* link : {"https://welcome.example/one", "https://welcome.example/two"}) {
        // Without this, the wait below would pass at once on the file of the previous launch,
        // before this one could open anything.
        QFile::remove(file);
        storage->storePostInstallLink(QLatin1String(link));
        m_opened.clear();
        launch();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(file), 20000);
        // init() does not run between these launches, so the visited mark of the first is still
        // set and outweighs even the new link.
        QVERIFY(m_opened.isEmpty());
    }
}

// Creates the QApplication before the test object, which the event filter and the windows rely on.
QTEST_MAIN(TestAppStartup)
#include "tst_AppStartup.moc"
