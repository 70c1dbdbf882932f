// The update dialog in a real window against the real provider-api over
// HTTPS: its two looks after the version check, in every language; Yes
// downloading, checking and installing a signed package through the update
// helper's recording stand-in (after stopping a connected VPN, the stand-in
// ovpncli through the real sudo); a VPN that cannot be turned off keeping
// the update from downloading, the user told; a failed update bringing Yes
// and No back; and the server list's "NOTIFICATION_APP_READY", which must not
// flip a dialog.
#include "AppStorageManager.h"
#include "LocalString.h"
#include "NotificationService.h"
#include "ScreenShots.h"
#include "StandInStops.h"
#include "update/UpdateVC.h"
#include "UpdateAboutFixture.h"
#include "UpdateTestKit.h"
#include "VpnStopNotice.h"
#include "ZRConfig.h"
#include "ZRVPNManager.h"

#include <QEnterEvent>
#include <QProgressBar>
#include <QStandardPaths>

using namespace screenstest;
using namespace updateabout;

namespace {

// Milliseconds allowed for one wait on the network, the engine or the installer.
const int Wait = 60000;

QString key(const char* name) {
    return LocalString::forKey(QLatin1String(name));
}

} // namespace

class TestUpdateDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void looksAfterTheCheck_data();
    void looksAfterTheCheck();
    void looksInEveryLanguage();
    void yesDownloadsChecksAndInstalls_data();
    void yesDownloadsChecksAndInstalls();
    void yesWhileTheVpnStaysOnDownloadsNothing_data();
    void yesWhileTheVpnStaysOnDownloadsNothing();
    void failedUpdateOffersYesAndNoAgain();
    void serverListReadyLeavesTheDialogAlone_data();
    void serverListReadyLeavesTheDialogAlone();
    void readyDuringTheDownloadIsNoFailure();
    void reopenRunsAFreshCheck();
    void okHoverSwapsItsImage();

private:
    // The pointer is not the caller's to delete: a dismissed dialog is deleted on its own, so code
    // that looks at it after closing holds a QPointer.
    UpdateVC* openDialog();
    // Until the update has succeeded (terminated) or failed (ready posted).
    bool waitForTheEnd();
    QString control(const QString& name) const { return m_controlDir + QLatin1Char('/') + name; }
    // A connected run of the stand-in client; its stop fails as `failure`
    // says ("refuse", "hang"), else it works.
    void connectStandIn(const QByteArray& failure);

    // Holds the certificates, the signing keys and the package that the provider serves. It is
    // declared before the provider, so it is destroyed after it.
    QTemporaryDir m_dir;
    ProviderStandIn m_provider;
    std::unique_ptr<ScreensBundle> m_bundle;
    std::unique_ptr<UpdateHost> m_host;
    LogCapture m_log;
    QString m_package;
    QString m_controlDir;
    // Renewed by init() for each case, so the "release" file of one run cannot act on the next.
    std::unique_ptr<QTemporaryDir> m_runControl;
    QObject m_context;
    // "ready", "hide", "terminate", "state N" and "download" in their order.
    QStringList m_events;
};

// The order matters: the certificates, keys and package must exist before the provider starts, and
// the provider must run before the bundle is written, because the bundle's configuration holds the
// provider's URL.
void TestUpdateDialog::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    prepareScreenTest();
    const QString pki = makeTrustedPki(m_dir.path());
    QVERIFY(!pki.isEmpty());
    QVERIFY(kit::makeKeyPair(m_dir.path(), QStringLiteral("release")));
    m_package = m_dir.filePath(QStringLiteral("update.deb"));
    // 28 bytes repeated 4096 times give a package of 114688 bytes.
    QVERIFY(writeFile(m_package, QByteArray("a package of the test build\n").repeated(4096)));
    QVERIFY(
        m_provider.start(0, pki,
                         {QStringLiteral("--package"), m_package, QStringLiteral("--signing-key"),
                          m_dir.filePath(QStringLiteral("release.pem")),
                          QStringLiteral("--latest-version"), QStringLiteral("2.1.46")}));
    m_bundle.reset(new ScreensBundle(m_provider.url()));
    // Short version "2.1" and build "45" make the running version 2.1.45, one below the 2.1.46
    // that the provider announces.
    QVERIFY(
        writeInfo(*m_bundle, {{"CFBundleShortVersionString", "2.1"}, {"CFBundleVersion", "45"}}));
    QVERIFY(writeConfig(*m_bundle, m_provider.url(),
                        {{"UpdateUrlLatestVersion", m_provider.url() + "/update/latest"},
                         {"Update Url Direct", m_provider.url() + "/update/VPNbyCalvenor.deb"}}));
    // The public half of the key that the provider signs with. With any other key here the
    // package's signature would not match and no install could succeed.
    QVERIFY(replaceResource(*m_bundle, QStringLiteral("UpdateSigningKey.pem"),
                            kit::readFile(m_dir.filePath(QStringLiteral("release.pub")))));
    // The bundle's update helper is the stand-in that records what it got.
    const QString helper = m_bundle->resources() + QStringLiteral("/calvenor-update");
    // QFile::link does not replace an existing file, so the old helper has to go first.
    QFile::remove(helper);
    QVERIFY(QFile::link(
        QStringLiteral(VPN_SOURCE_DIR "/tests/client/update/stand-in-update-helper"), helper));
    QVERIFY(m_bundle->installClient(
        QStringLiteral(VPN_SOURCE_DIR "/tests/client/engine/stand-in-ovpncli")));
    // The folder of the control files: the user's cache location plus the application's bundle ID.
    m_controlDir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                   QLatin1Char('/') + ZRConfig::appBundleID();
    QVERIFY(!AppUpdateManager::privateFolder().isNull());

    platform::NotificationCenter* center = platform::NotificationCenter::defaultCenter();
    // The observers are registered once for the whole run and append to one list, so the order of
    // events across different sources can be compared. Cases start from an empty list because
    // init() clears it.
    center->addObserver(AppUpdateManager::NotificationAppReady, &m_context,
                        [this](const platform::Notification&) { m_events << "ready"; });
    center->addObserver(AppUpdateManager::NotificationHideUpdate, &m_context,
                        [this](const platform::Notification&) { m_events << "hide"; });
    // Ending the application is only recorded here, so the test process lives on and can check
    // what happened before it.
    AppUpdateManager::setApplicationTerminator([this] { m_events << "terminate"; });
    connect(ZRVPNManager::sharedManager(), &ZRVPNManager::connectionStateChanged, &m_context,
            [this](int state) { m_events << QStringLiteral("state %1").arg(state); });
    LocalString::setAppLanguageCode(QStringLiteral("en"));
}

void TestUpdateDialog::init() {
    m_runControl.reset(new QTemporaryDir);
    // An empty fault takes back the one that an earlier case set; the provider is shared by all
    // cases.
    QVERIFY(m_provider.setFault(QByteArray()));
    // A hold file left behind would block the next install, and an old record would look like an
    // install that this case never made.
    for (const char* name :
         {"installer-exit", "installer-hold", "installer-running", "installer-record"}) {
        QFile::remove(control(QLatin1String(name)));
    }
    // The stored status outlives a case, so it is put back to disconnected before a dialog can
    // read it.
    AppStorageManager::sharedManager()->storeVPNStatus(ZRVPNStatusDisconnected);
    // A new host starts with no dialog and no counted hides, which is why the cases can expect
    // exactly 0 or 1.
    m_host.reset(new UpdateHost);
    QVERIFY(QTest::qWaitForWindowExposed(m_host->window(), 30000));
    // Log and events are cleared last, so nothing from setting up the window counts for the case.
    m_log.clear();
    m_events.clear();
}

void TestUpdateDialog::cleanup() {
    // The window goes first, so no dialog is left to react while the run below is being stopped.
    m_host.reset();
    // The case's run and held stops end.
    ZRVPNManager* engine = ZRVPNManager::sharedManager();
    // This is the file that the script's "endwhen" line names. Cases with a failing stop leave it
    // unwritten until now.
    writeFile(m_runControl->filePath(QStringLiteral("release")), "");
    // Releases stops that were told to refuse or hang. The function passed in tells whether a stop
    // command of the engine is still around.
    QVERIFY(standin::StopSwitch(m_bundle->resources()).releaseAll([engine] {
        return engine->stopCommandLingers();
    }));
    // Stops the VPN only when a client still runs or the engine thinks an earlier one may; after a
    // clean disconnect there is nothing to do.
    if (!standin::clientsRunning().isEmpty() || engine->earlierRunMayBeAlive()) {
        engine->stopVPNConnectionAndWait();
    }
    // The engine and the update manager are shared objects, so the next case may start only when
    // no client runs and no download is under way.
    QTRY_VERIFY_WITH_TIMEOUT(standin::clientsRunning().isEmpty(), Wait);
    QTRY_VERIFY_WITH_TIMEOUT(!AppUpdateManager::sharedManager()->isDownloading(), Wait);
    LocalString::setAppLanguageCode(QStringLiteral("en"));
    // Work still queued for the main thread runs now and not in the middle of the next case.
    drainMainQueue();
}

UpdateVC* TestUpdateDialog::openDialog() {
    return m_host->present(new UpdateVC);
}

// Waits in two steps, each with its own limit: first for an event that ends the update, then for
// the download flag to fall. Returns false if either runs out of time. The event may already be in
// the list, so a caller that starts a second round must clear `m_events` first, or the old entry
// ends the wait at once.
bool TestUpdateDialog::waitForTheEnd() {
    return QTest::qWaitFor(
               [this] {
                   return m_events.contains(QStringLiteral("terminate")) ||
                          m_events.contains(QStringLiteral("ready"));
               },
               Wait) &&
           QTest::qWaitFor([] { return !AppUpdateManager::sharedManager()->isDownloading(); },
                           Wait);
}

void TestUpdateDialog::looksAfterTheCheck_data() {
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<bool>("found");

    // Only a version above the running 2.1.45 counts as an update. The same number, a lower one,
    // an error status and a dropped connection all lead to the no-update look.
    QTest::newRow("2.1.46 on the server") << QByteArray() << true;
    QTest::newRow("the running version")
        << QByteArray(R"({"op": "latest", "body": "raw:2.1.45"})") << false;
    QTest::newRow("an older version")
        << QByteArray(R"({"op": "latest", "body": "raw:2.0.99"})") << false;
    QTest::newRow("server error") << QByteArray(R"({"op": "latest", "status": 500})") << false;
    QTest::newRow("connection dropped") << QByteArray(R"({"op": "latest", "drop": true})") << false;
}

void TestUpdateDialog::looksAfterTheCheck() {
    QFETCH(QByteArray, fault);
    QFETCH(bool, found);
    if (!fault.isEmpty()) {
        QVERIFY(m_provider.setFault(fault));
    }
    UpdateVC* dialog = openDialog();
    // The answer arrives later through the event loop, so right after opening the dialog must
    // still show that it is checking.
    QCOMPARE(dialog->look(), UpdateVC::Look::Checking);
    QCOMPARE(dialog->noUpdate()->text(), key("update_checking"));
    QVERIFY(dialog->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(dialog->look() != UpdateVC::Look::Checking, Wait);

    QCOMPARE(dialog->look(), found ? UpdateVC::Look::UpdateFound : UpdateVC::Look::NoUpdate);
    QCOMPARE(dialog->noUpdate()->text(),
             key(found ? "update_found" : "latest_version_already_installed"));
    // The two looks exclude each other: OK alone without an update, Yes and No with one.
    QCOMPARE(dialog->buttonOk()->isVisible(), !found);
    QCOMPARE(dialog->btnYes()->isVisible(), found);
    QCOMPARE(dialog->btnNo()->isVisible(), found);
    QVERIFY(!dialog->progressUpdating()->isVisible());
    QVERIFY(m_log.contains(found ? QStringLiteral("|UpdateVC| Update found")
                                 : QStringLiteral("|UpdateVC| No update found")));
    // A QPointer turns null when its object is deleted, which makes the deletion visible without
    // touching a dead dialog.
    const QPointer<UpdateVC> alive(dialog);
    // OK closes the no-update look, No the update-found look.
    (found ? dialog->btnNo() : static_cast<QAbstractButton*>(dialog->buttonOk()))->click();
    drainMainQueue();
    // Counted after the main queue has run, as the host is told of the closing through queued
    // work.
    QCOMPARE(m_host->hides(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 30000); // deleted once dismissed
    QVERIFY(m_log.contains(found ? QStringLiteral("|UpdateVC| clickNo")
                                 : QStringLiteral("|UpdateVC| clickClose")));
    QVERIFY(m_log.contains(QStringLiteral("|UpdateVC| close")));
    QVERIFY(!m_events.contains(QStringLiteral("ready"))); // nothing was downloaded
}

void TestUpdateDialog::looksInEveryLanguage() {
    for (const QString& language : Languages) {
        LocalString::setAppLanguageCode(language);
        for (const bool found : {true, false}) {
            // No fault leaves 2.1.46 on offer; status 404 forces the no-update look, so both looks
            // are measured in each language.
            QVERIFY(m_provider.setFault(found ? QByteArray()
                                              : QByteArray(R"({"op": "latest", "status": 404})")));
            UpdateVC* dialog = openDialog();
            QTRY_VERIFY_WITH_TIMEOUT(dialog->look() != UpdateVC::Look::Checking, Wait);
            // Lets the layout settle after the texts have changed, before their widths are
            // measured.
            QCoreApplication::processEvents();
            QVERIFY2(clippedTexts(dialog).isEmpty(),
                     qPrintable(language + ": " + clippedTexts(dialog).join(" | ")));
            QVERIFY(!dialog->btnClose()->accessibleName().isEmpty());
            ScreenShots::save(
                m_host->window(),
                QStringLiteral("update-%1-%2").arg(found ? "found" : "latest", language));
            // Called directly because it closes either look, whichever buttons are showing.
            dialog->clickClose();
            drainMainQueue();
        }
    }
}

void TestUpdateDialog::yesDownloadsChecksAndInstalls_data() {
    QTest::addColumn<bool>("connected");
    QTest::newRow("disconnected: no stop") << false;
    QTest::newRow("connected: the VPN stops first") << true;
}

// Starts a run and returns once the engine reports it connected. A failed check in here leaves
// only this function, so callers must ask QTest::currentTestFailed() and return themselves.
void TestUpdateDialog::connectStandIn(const QByteArray& failure) {
    const QString release = m_runControl->filePath(QStringLiteral("release"));
    if (failure.isEmpty()) {
        // For a stop that works the file is there before the run starts, so the stop has nothing
        // to wait for.
        QVERIFY(writeFile(release, ""));
    } else {
        // Set before the connection starts, so the stop that Yes triggers later meets the chosen
        // failure.
        QVERIFY(standin::StopSwitch(m_bundle->resources()).set(failure));
    }
    ZRVPNManager::sharedManager()->startVPNConnectionWithConfigContent(
        QStringLiteral("endwhen %1\nsay CONNECTED\nsleep 120\n").arg(release),
        QStringLiteral("Testland"));
    // "state 3" as the newest entry means that the engine has taken the connection as made.
    QTRY_VERIFY_WITH_TIMEOUT(m_events.endsWith(QStringLiteral("state 3")), Wait);
    // Forgets the states of connecting, so a case sees only what follows its own click.
    m_events.clear();
}

void TestUpdateDialog::yesDownloadsChecksAndInstalls() {
    QFETCH(bool, connected);
    if (connected) {
        connectStandIn(QByteArray());
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    // The engine's last word on the disconnect command, and whether the
    // download had begun by then.
    QStringList stopEnds;
    const int hook = platform::Log::addHook([&stopEnds](const platform::LogRecord& record) {
        if (record.message.contains(QLatin1String("OpenVPN connections")) ||
            record.message.contains(QLatin1String("Error while executing sudo command"))) {
            // The download flag is read at the moment the message is logged. Reading it later
            // would lose the order of the stop and the download, which is the point of the check.
            stopEnds << (AppUpdateManager::sharedManager()->isDownloading()
                             ? QStringLiteral("while downloading")
                             : QStringLiteral("before the download"));
        }
    });
    UpdateVC* dialog = openDialog();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->look(), UpdateVC::Look::UpdateFound, Wait);
    dialog->btnYes()->click();
    // Checked straight after the click, before any event is handled, so the buttons must go off
    // within the click itself. A second press therefore cannot start a second update.
    QVERIFY(!dialog->btnYes()->isEnabled());
    QVERIFY(!dialog->btnNo()->isEnabled());
    QVERIFY(dialog->progressUpdating()->isVisible());
    ScreenShots::save(m_host->window(),
                      QStringLiteral("update-installing-%1").arg(connected ? "connected" : "idle"));
    QVERIFY(waitForTheEnd());
    drainMainQueue();
    platform::Log::removeHook(hook);

    // Installed: the home takes the dialog away and the application terminates.
    QCOMPARE(m_events.filter(QStringLiteral("hide")).size(), 1);
    // Terminating must be the last event: the dialog has been taken away and the VPN is off by
    // then.
    QVERIFY2(m_events.endsWith(QStringLiteral("terminate")), qPrintable(m_events.join(", ")));
    QVERIFY(!m_events.contains(QStringLiteral("ready")));
    QCOMPARE(m_host->hides(), 1);
    const QByteArray record = kit::readFile(control(QStringLiteral("installer-record")));
    // The helper's record carries the checksum of the file it was given, so a match with the
    // served package shows that the very same bytes arrived.
    QVERIFY2(record.contains("sha256=" + kit::sha256Hex(m_package)), record.constData());
    QVERIFY(m_log.contains(QStringLiteral("|UpdateVC| clickYes")));
    QVERIFY(m_log.contains(QStringLiteral("|UpdateVC| doUpdate")));
    // The line about a connected VPN must appear in the connected row and be absent in the other.
    QCOMPARE(m_log.contains(QStringLiteral("|UpdateVC| doUpdate. vpnStatus == Connected")),
             connected);
    // Connected: the stop has ended before the download begins.
    const QStringList states{"state 5", "state 1"};
    // A stop that works reports 5 and then 1. One that fails goes from 5 back to 3, the state that
    // connectStandIn() waits for.
    QCOMPARE(m_events.filter(QStringLiteral("state ")), connected ? states : QStringList());
    // Exactly one closing message is expected, and it must come while no download was running.
    // Without a VPN there is no stop and so no message.
    QCOMPARE(stopEnds, connected ? QStringList{"before the download"} : QStringList());
}

void TestUpdateDialog::yesWhileTheVpnStaysOnDownloadsNothing_data() {
    QTest::addColumn<QByteArray>("failure");
    QTest::newRow("sudo refuses the stop") << QByteArray("refuse");
    QTest::newRow("the stop hangs") << QByteArray("hang");
}

// The update needs the VPN off: when it cannot be turned off, nothing is
// downloaded or installed, the user is told, the run goes on, and the dialog
// offers Yes and No again.
void TestUpdateDialog::yesWhileTheVpnStaysOnDownloadsNothing() {
    QFETCH(QByteArray, failure);
    connectStandIn(failure);
    if (QTest::currentTestFailed()) {
        return;
    }
    // Started before Yes is pressed, so the message to the user cannot slip by unseen.
    NotificationService notifications({QStringLiteral("body")});
    QVERIFY(notifications.start());
    // The provider counts over all cases, so only the difference to this number says anything
    // about this one.
    const int downloads = m_provider.requestCount("package");
    UpdateVC* dialog = openDialog();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->look(), UpdateVC::Look::UpdateFound, Wait);
    dialog->btnYes()->click();
    QVERIFY(!dialog->btnYes()->isEnabled());
    // A hanging stop is given up only after the engine's own limit, so that limit is added to the
    // usual wait.
    QTRY_COMPARE_WITH_TIMEOUT(notifications.callCount(), 1, ZRVPNManager::StopLimitMs + Wait);
    QCOMPARE(notifications.calls().first().body,
             LocalString::forKey(VpnStopNotice::textKey(VpnStopNotice::Road::Update)));
    QVERIFY(m_log.contains(QStringLiteral("|UpdateVC| doUpdate. The VPN is still on: no update")));
    // Offered again.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->btnYes()->isEnabled() && dialog->btnNo()->isEnabled(), Wait);
    QCOMPARE(dialog->look(), UpdateVC::Look::UpdateFound);
    QVERIFY(!dialog->progressUpdating()->isVisible());
    ScreenShots::save(m_host->window(), QStringLiteral("update-offered-again-vpn-on"));
    // The stop was tried and taken back: 5, then 3 again. No "ready", "hide" or "terminate" may
    // stand beside them.
    QCOMPARE(m_events, (QStringList{"state 5", "state 3"}));
    QVERIFY(!AppUpdateManager::sharedManager()->isDownloading());
    QCOMPARE(m_provider.requestCount("package"), downloads);
    QVERIFY(!QFile::exists(control(QStringLiteral("installer-record"))));
    // The stored status and the one running client must agree that the VPN is still on.
    QCOMPARE(int(AppStorageManager::sharedManager()->getVPNStatus()), int(ZRVPNStatusConnected));
    QCOMPARE(standin::clientsRunning().size(), 1);
}

void TestUpdateDialog::failedUpdateOffersYesAndNoAgain() {
    // The fault hits the package alone. The version check still answers 2.1.46, so the dialog gets
    // as far as offering Yes.
    QVERIFY(m_provider.setFault(R"({"op": "package", "body": "malformed"})"));
    UpdateVC* dialog = openDialog();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->look(), UpdateVC::Look::UpdateFound, Wait);
    dialog->btnYes()->click();
    QVERIFY(waitForTheEnd());
    // "ready" is the whole list: a failed update neither hides the dialog nor ends the
    // application.
    QCOMPARE(m_events, QStringList{"ready"});
    QVERIFY(m_log.contains(QStringLiteral("|UpdateVC| NT_APP_READY -> update failed")));
    // Yes and No come back, so the user can retry or give up.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->btnYes()->isEnabled() && dialog->btnNo()->isEnabled(), Wait);
    QCOMPARE(dialog->look(), UpdateVC::Look::UpdateFound);
    QVERIFY(!dialog->progressUpdating()->isVisible());
    // A damaged package must be turned down before the helper is called, so there is no record.
    QVERIFY(!QFile::exists(control(QStringLiteral("installer-record"))));

    // The retry goes the whole road again.
    QVERIFY(m_provider.setFault(QByteArray()));
    // The "ready" of the failed round would end the next waitForTheEnd() at once.
    m_events.clear();
    dialog->btnYes()->click();
    QVERIFY(waitForTheEnd());
    QVERIFY2(m_events.endsWith(QStringLiteral("terminate")), qPrintable(m_events.join(", ")));
    QVERIFY(QFile::exists(control(QStringLiteral("installer-record"))));
}

void TestUpdateDialog::serverListReadyLeavesTheDialogAlone_data() {
    QTest::addColumn<bool>("found");
    QTest::newRow("latest version installed") << false;
    QTest::newRow("update found, Yes not pressed") << true;
}

void TestUpdateDialog::serverListReadyLeavesTheDialogAlone() {
    QFETCH(bool, found);
    if (!found) {
        // Reporting the running version gives the no-update look; the other row keeps the
        // provider's 2.1.46.
        QVERIFY(m_provider.setFault(R"({"op": "latest", "body": "raw:2.1.45"})"));
    }
    UpdateVC* dialog = openDialog();
    QTRY_VERIFY_WITH_TIMEOUT(dialog->look() != UpdateVC::Look::Checking, Wait);
    // The look is remembered before the notification, so the same check serves both rows.
    const UpdateVC::Look look = dialog->look();
    const int before = m_provider.requestCount("package");
    // As the engine posts it after a server-list answer.
    ZRVPNManager::sharedManager()->notificationAppReady();
    // A dialog that took the notification for a failure would act after its retry delay, so the
    // test waits half a second beyond that.
    QTest::qWait(UpdateVC::RetryDelayMs + 500);
    QCOMPARE(dialog->look(), look);
    QCOMPARE(dialog->buttonOk()->isVisible(), !found);
    QCOMPARE(dialog->btnYes()->isVisible(), found);
    // The dialog did not start a download, so a "ready" from elsewhere must not be read as the end
    // of one.
    QVERIFY(!m_log.contains(QStringLiteral("|UpdateVC| NT_APP_READY -> update failed")));
    QVERIFY(!AppUpdateManager::sharedManager()->isDownloading());
    QCOMPARE(m_provider.requestCount("package"), before);
}

void TestUpdateDialog::readyDuringTheDownloadIsNoFailure() {
    QVERIFY(writeFile(control(QStringLiteral("installer-hold")), QByteArray()));
    UpdateVC* dialog = openDialog();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->look(), UpdateVC::Look::UpdateFound, Wait);
    dialog->btnYes()->click();
    // The installer's own sign that it has started; from here on the notification falls into a
    // running update.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(control(QStringLiteral("installer-running"))), Wait);
    ZRVPNManager::sharedManager()->notificationAppReady();
    QTest::qWait(UpdateVC::RetryDelayMs + 500);
    // The notification just posted has put "ready" in the list. Left there, it would satisfy
    // waitForTheEnd() before the installer is done.
    m_events.clear();
    // Still installing: Yes and No stay off.
    QVERIFY(!dialog->btnYes()->isEnabled());
    QVERIFY(!dialog->btnNo()->isEnabled());
    QVERIFY(!m_log.contains(QStringLiteral("|UpdateVC| NT_APP_READY -> update failed")));
    // With the hold gone the installer goes on, and the update must still end well despite the
    // notification.
    QFile::remove(control(QStringLiteral("installer-hold")));
    QVERIFY(waitForTheEnd());
    QVERIFY2(m_events.endsWith(QStringLiteral("terminate")), qPrintable(m_events.join(", ")));
}

void TestUpdateDialog::reopenRunsAFreshCheck() {
    // Earlier cases have asked for the version too, so this case counts from here.
    const int checks = m_provider.requestCount("latest");
    // Closed before its answer: the late answer changes nothing.
    QVERIFY(m_provider.setFault(R"({"op": "latest", "delayMs": 1500})"));
    // Held in a QPointer because the dialog is deleted while the case goes on.
    QPointer<UpdateVC> first = openDialog();
    first->clickClose();
    drainMainQueue();
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 30000);
    // Lifts the delay, so the second check is answered at once, possibly ahead of the first one's
    // late answer.
    QVERIFY(m_provider.setFault(QByteArray()));

    UpdateVC* second = openDialog();
    QTRY_COMPARE_WITH_TIMEOUT(second->look(), UpdateVC::Look::UpdateFound, Wait);
    // Both dialogs must have asked the server: the second may not reuse the check of the first.
    QTRY_COMPARE_WITH_TIMEOUT(m_provider.requestCount("latest"), checks + 2, Wait);
    // Two checks but one logged result: the closed dialog must stay silent about its own answer.
    QTRY_VERIFY_WITH_TIMEOUT(m_log.count(QStringLiteral("|UpdateVC| Update found")) +
                                     m_log.count(QStringLiteral("|UpdateVC| No update found")) ==
                                 1,
                             Wait);
    // Each opening builds and loads a new dialog.
    QCOMPARE(m_log.count(QStringLiteral("|UpdateVC| viewDidLoad")), 2);
}

void TestUpdateDialog::okHoverSwapsItsImage() {
    // The OK button belongs to the no-update look, so the server names the running version.
    QVERIFY(m_provider.setFault(R"({"op": "latest", "body": "raw:2.1.45"})"));
    UpdateVC* dialog = openDialog();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->look(), UpdateVC::Look::NoUpdate, Wait);
    ImageTitleButton* ok = dialog->buttonOk();
    QCOMPARE(ok->imageName(), QStringLiteral("button_normal"));
    // The pointer comes and goes whether or not the window has the keyboard.
    m_host->window()->clearFocus();
    // The event is made by hand, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(ok, &enter);
    QCOMPARE(ok->imageName(), QStringLiteral("button_hover"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(ok, &leave);
    QCOMPARE(ok->imageName(), QStringLiteral("button_normal"));
    // A click on the dialog itself goes no further.
    QTest::mouseClick(dialog, Qt::LeftButton, Qt::NoModifier, QPoint(6, dialog->height() - 6));
    QVERIFY(m_log.contains(QStringLiteral("|UpdateVC| mouseDown")));
    // The click, 6 pixels in from the left and bottom edges, was taken by the dialog and did not
    // close it.
    QCOMPARE(m_host->hides(), 0);
}

QTEST_MAIN(TestUpdateDialog)
#include "tst_UpdateDialog.moc"
