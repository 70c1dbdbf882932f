// The update road against the real provider-api over HTTPS: the version check,
// then a real Debian package made here (dpkg-deb), signed with a key made
// here, downloaded, checked on a private copy and handed through `sudo -n` to
// the update helper of the bundle, here a stand-in that records what it got
// (the real helper's own checks and dpkg run are tests/packaging's).
#include "AppUpdateManager.h"
#include "Bundle.h"
#include "BundleFixture.h"
#include "HttpsProvider.h"
#include "Log.h"
#include "MainQueue.h"
#include "NotificationCenter.h"
#include "UpdateTestKit.h"
#include "ZRConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using platform::NotificationCenter;

namespace {

// Milliseconds, used as the limit for steps that involve the network or the installer.
const int Wait = 60000;

// The record is lines of key=value. A key may repeat: "arg=a" and "arg=b" give {"a", "b"} in file
// order for "arg". Matching from the line's start, with the '=', keeps "sha256" from picking up
// "signature_sha256". A missing key gives an empty list, which is why callers use value(0) and not
// first().
QStringList recordValues(const QByteArray& record, const QByteArray& key) {
    QStringList values;
    for (const QByteArray& line : record.split('\n')) {
        if (line.startsWith(key + '=')) {
            values << QString::fromUtf8(line.mid(key.size() + 1));
        }
    }
    return values;
}

} // namespace

// One provider, key set and bundle serve all the tests; init() puts back what a test may have
// changed. A test steers the provider with setFault() and the helper with small files in
// m_controlDir, then judges the update by m_events, the log, the helper's record and what is left
// on disk.
class tst_AppUpdateManager_road : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void versionCheck_data();
    void versionCheck();
    void plainHttpIsRefusedBeyondLoopback();
    void goodPackageIsCheckedAndInstalled();
    void refusedUpdates_data();
    void refusedUpdates();
    void failedInstaller();
    void bundleWithoutHelper();
    void mainThreadRespondsWhileTheInstallerRuns();
    void installOnTheMainThreadReturnsAtOnce();

private:
    void writeConfig(const QString& latestUrl, const QString& packageUrl);
    void waitForTheEnd();
    // These files are the channel to the helper, which runs as another process: "installer-exit"
    // and "installer-hold" tell it what to do, "installer-running" and "installer-record" tell the
    // test how far it got.
    QString control(const QString& name) const { return m_controlDir + QLatin1Char('/') + name; }
    QString downloaded() const { return m_downloads + QStringLiteral("/VPN by Calvenor.deb"); }
    // The manager hands the helper a private copy named checked-*. An empty list after an update
    // shows that the copy was removed, on success as well as on refusal.
    QStringList checkedCopies() const {
        return QDir(m_controlDir + QStringLiteral("/update"))
            .entryList({QStringLiteral("checked-*")}, QDir::Files | QDir::Hidden);
    }
    bool logHas(const QString& part) const;
    // Puts an executable helper where the manager looks for it, in the bundle's resources. The old
    // file goes first because QFile::copy() doesn't overwrite, and remove()'s result is ignored
    // since there may be none yet.
    bool installHelper() const {
        const QString helper = m_bundle.resourcePath() + QStringLiteral("/calvenor-update");
        QFile::remove(helper);
        return QFile::copy(
                   QStringLiteral(VPN_SOURCE_DIR "/tests/client/update/stand-in-update-helper"),
                   helper) &&
               QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ExeOwner | QFile::ReadOther |
                                                 QFile::ExeOther);
    }

    // Declared first and so destroyed last: the keys, the package and the PKI are still on disk
    // while the provider and the bundle are torn down.
    QTemporaryDir m_dir;
    BundleFixture m_bundle;
    HttpsProvider m_provider;
    QString m_package;
    QString m_controlDir;
    QString m_downloads;
    // The context object the notification observers are registered with.
    QObject m_context;
    int m_logHook = 0;
    // Guards m_log, as log messages may come from other threads than the one running the test. It
    // is mutable so that the const logHas() can lock it.
    mutable QMutex m_logMutex;
    QStringList m_log;
    // "ready", "hide" and "terminate" as they reach the screens, with the thread.
    QStringList m_events;
};

void tst_AppUpdateManager_road::initTestCase() {
    QVERIFY(m_dir.isValid());
    // Comes before the provider, the bundle and all path lookups, so that they and the child
    // processes see the private HOME and XDG folders.
    QVERIFY(kit::useOwnFolders(m_dir.filePath(QStringLiteral("user"))));
    QVERIFY(kit::makeKeyPair(m_dir.path(), QStringLiteral("release")));
    // A second pair that signs nothing; its public half is put in the bundle to show that a
    // package signed with "release" is then refused.
    QVERIFY(kit::makeKeyPair(m_dir.path(), QStringLiteral("other")));

    const QString packages = m_dir.filePath(QStringLiteral("packages"));
    m_package = packages + QStringLiteral("/calvenor-vpn_2.1.46_amd64.deb");
    QVERIFY(kit::makeDebianPackage(packages, QStringLiteral("calvenor-vpn"),
                                   QStringLiteral("2.1.46"), m_package));

    // The provider signs with release.pem and announces 2.1.46, the version of the package just
    // made; init() gives the bundle the matching release.pub.
    QVERIFY(m_provider.start(
        m_dir.path(), {QStringLiteral("--package"), m_package, QStringLiteral("--signing-key"),
                       m_dir.filePath(QStringLiteral("release.pem")),
                       QStringLiteral("--latest-version"), QStringLiteral("2.1.46")}));
    // Version "2.1" and build "45" make 2.1.45 the running version, so the provider's 2.1.46 is an
    // update unless a fault changes the answer.
    QVERIFY(m_bundle.writeInfo({{"CFBundleIdentifier", "vaz.urozereder.udu.vav"},
                                {"CFBundleShortVersionString", "2.1"},
                                {"CFBundleVersion", "45"}}));
    platform::Bundle::setMainBundlePath(m_bundle.path());
    QVERIFY(installHelper());

    // The same folder that holds the manager's private "update" folder, taken from Qt's cache path
    // so that test and manager agree on it.
    m_controlDir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                   QLatin1Char('/') + ZRConfig::appBundleID();
    m_downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Stops the run if a path still leads outside the temporary folder; init() deletes files in
    // both places, which must not be a user's own.
    QVERIFY(m_controlDir.startsWith(m_dir.path()) && m_downloads.startsWith(m_dir.path()));
    QVERIFY(!AppUpdateManager::privateFolder().isNull());

    // The hook may be called on whichever thread logs, hence the lock around the append.
    m_logHook = platform::Log::addHook([this](const platform::LogRecord& record) {
        QMutexLocker lock(&m_logMutex);
        m_log << record.message;
    });
    // The thread goes into the event's text, so comparing with "ready(main)" checks the order and
    // the thread at once.
    const auto note = [this](const QString& what) {
        m_events << what + (QThread::currentThread() == qApp->thread() ? QStringLiteral("(main)")
                                                                       : QStringLiteral("(other)"));
    };
    NotificationCenter::defaultCenter()->addObserver(
        AppUpdateManager::NotificationAppReady, &m_context,
        [note](const platform::Notification&) { note(QStringLiteral("ready")); });
    NotificationCenter::defaultCenter()->addObserver(
        AppUpdateManager::NotificationHideUpdate, &m_context,
        [note](const platform::Notification&) { note(QStringLiteral("hide")); });
    // Replaces the step that ends the application after a successful install. Without this the
    // test process itself would be told to quit.
    AppUpdateManager::setApplicationTerminator([note] { note(QStringLiteral("terminate")); });
}

// Both the hook and the terminator captured `this`, so they have to be gone before the test object
// is destroyed.
void tst_AppUpdateManager_road::cleanupTestCase() {
    platform::Log::removeHook(m_logHook);
    AppUpdateManager::setApplicationTerminator({});
}

// Qt Test calls this before each test and each data row, so a row starts from the normal provider,
// configuration and key even if the one before failed halfway.
void tst_AppUpdateManager_road::init() {
    QVERIFY(m_provider.setFault({}));
    writeConfig(m_provider.url() + QStringLiteral("/update/latest"),
                m_provider.url() + QStringLiteral("/update/VPNbyCalvenor.deb"));
    // refusedUpdates() replaces or removes this key, so the matching one is written again.
    QVERIFY(m_bundle.writeResource(QStringLiteral("UpdateSigningKey.pem"),
                                   kit::readFile(m_dir.filePath(QStringLiteral("release.pub")))));
    // A leftover "installer-hold" would block the next installer, and an old "installer-record"
    // would look like a run that never took place.
    for (const char* name :
         {"installer-exit", "installer-hold", "installer-running", "installer-record"}) {
        QFile::remove(control(QLatin1String(name)));
    }
    QVERIFY(QDir().mkpath(m_downloads));
    QFile::remove(downloaded());
    QFile::remove(downloaded() + QStringLiteral(".sig"));
    // An update still running from an earlier test would post its events into this one, so the
    // test stops here instead.
    QVERIFY(!AppUpdateManager::sharedManager()->isDownloading());
    // Cleared last, so that messages logged by the setup above can't satisfy a logHas() of the
    // test.
    QMutexLocker lock(&m_logMutex);
    m_log.clear();
    m_events.clear();
}

// A failing QVERIFY returns from this helper and not from the test that called it; the failure is
// recorded, but the caller goes on.
void tst_AppUpdateManager_road::writeConfig(const QString& latestUrl, const QString& packageUrl) {
    QVERIFY(m_bundle.writeResource(QStringLiteral("CommonConfig.plist"),
                                   QVariantMap{{"Host URL", m_provider.url()},
                                               {"UpdateUrlLatestVersion", latestUrl},
                                               {"Update Url Direct", packageUrl}}));
}

// Until the update has succeeded (terminated) or failed (ready posted).
void tst_AppUpdateManager_road::waitForTheEnd() {
    // The QTRY macros run the event loop while they wait, which is what lets the events queued for
    // the main thread arrive. A plain sleep would hold them back.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_events.join(' ').contains("terminate") || m_events.join(' ').contains("ready"), Wait);
    // The flag may drop a little after the last event. Waiting for it as well keeps init() of the
    // next test from finding an update in progress.
    QTRY_VERIFY_WITH_TIMEOUT(!AppUpdateManager::sharedManager()->isDownloading(), 30000);
}

bool tst_AppUpdateManager_road::logHas(const QString& part) const {
    // Locked for the whole search, because another thread may append while the list is walked.
    QMutexLocker lock(&m_logMutex);
    for (const QString& line : m_log) {
        if (line.contains(part)) {
            return true;
        }
    }
    return false;
}

// Each fault changes the answer of the "latest" operation; an empty one leaves the provider's own
// 2.1.46. `logged` is a part of a message, so rows can be as exact as they need.
void tst_AppUpdateManager_road::versionCheck_data() {
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("logged");

    const QString op = QStringLiteral("latest");
    QTest::newRow("2.1.46 is newer") << QJsonObject() << true << "Latest Version :\n2.1.46";
    QTest::newRow("2.1.45 is the running one")
        << QJsonObject{{"op", op}, {"body", "raw:2.1.45"}} << false << "Latest Version :\n2.1.45";
    // "2.1.45\n" differs from the running version as text, yet it is the same version; this
    // follows the line feed from the server through to the answer.
    QTest::newRow("2.1.45 and a line feed")
        << QJsonObject{{"op", op}, {"body", "raw:2.1.45\n"}} << false << "Latest Version :";
    QTest::newRow("2.1.44 is older")
        << QJsonObject{{"op", op}, {"body", "raw:2.1.44"}} << false << "Latest Version :";
    QTest::newRow("2.2 is newer") << QJsonObject{{"op", op}, {"body", "raw:2.2"}} << true
                                  << "Latest Version :\n2.2";
    // Just the status is changed here, and that alone has to make the manager ignore the answer.
    QTest::newRow("a version from an error page")
        << QJsonObject{{"op", op}, {"status", 404}} << false << "ignored: HTTP status 404";
    // The page contains "9.9", which a search for a number inside the body would take for a newer
    // version.
    QTest::newRow("a captive portal's page")
        << QJsonObject{{"op", op}, {"body", "raw:<html><body>Sign in 9.9</body></html>"}} << false
        << "ignored: not a version number";
    QTest::newRow("empty answer") << QJsonObject{{"op", op}, {"body", "empty"}} << false
                                  << "checkForUpdate";
    QTest::newRow("connection dropped")
        << QJsonObject{{"op", op}, {"drop", true}} << false << "Error: ";
}

void tst_AppUpdateManager_road::versionCheck() {
    QFETCH(QJsonObject, fault);
    QFETCH(bool, available);
    QFETCH(QString, logged);
    // init() has already cleared the faults, so an empty fault needs no request.
    if (!fault.isEmpty()) {
        QVERIFY(m_provider.setFault(fault));
    }
    // Still false while the call below is running, so the callback can tell whether it was called
    // from inside it.
    bool returned = false;
    int calls = 0;
    bool inside = false;
    bool onMain = false;
    // Starts as the opposite of the expected answer, so a value that was never set can't pass the
    // comparison.
    bool answer = !available;
    AppUpdateManager::checkForUpdateWithCompletion([&](bool updateAvailable) {
        ++calls;
        inside = !returned;
        onMain = QThread::currentThread() == qApp->thread();
        answer = updateAvailable;
    });
    returned = true;
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, Wait);
    // The answer has to come after the call has returned, even when there is nothing to wait for,
    // so that callers can rely on one order.
    QVERIFY(!inside);
    QVERIFY(onMain);
    QCOMPARE(answer, available);
    QVERIFY2(logHas(logged), qPrintable(m_log.join('|')));
    QVERIFY(m_events.isEmpty()); // a check posts nothing
}

void tst_AppUpdateManager_road::plainHttpIsRefusedBeyondLoopback() {
    writeConfig(QStringLiteral("http://192.0.2.1/update/latest"),
                QStringLiteral("http://192.0.2.1/update/VPNbyCalvenor.deb"));
    int calls = 0;
    bool answer = true;
    AppUpdateManager::checkForUpdateWithCompletion([&](bool updateAvailable) {
        ++calls;
        answer = updateAvailable;
    });
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, Wait);
    QVERIFY(!answer);
    QVERIFY(logHas(QStringLiteral("Update check refused")));

    // The download has a check of its own: it has to refuse the package URL even when no version
    // check came before it.
    AppUpdateManager::downloadAndInstallPKG();
    waitForTheEnd();
    // A refusal still posts "ready", on the main thread, and neither hides the update nor
    // terminates.
    QCOMPARE(m_events, QStringList{"ready(main)"});
    QVERIFY(
        logHas(QStringLiteral("|AppUpdateManager| Download error: the package URL is not https")));
    QVERIFY(!QFile::exists(control("installer-record")));
}

void tst_AppUpdateManager_road::goodPackageIsCheckedAndInstalled() {
    // What an earlier update left in Downloads is replaced.
    QVERIFY(kit::writeFile(downloaded(), "an older package"));
    QVERIFY(kit::writeFile(downloaded() + QStringLiteral(".sig"), "an older signature"));

    AppUpdateManager::downloadAndInstallPKG();
    // The flag has to be set by the time the call returns, before the event loop has run.
    QVERIFY(AppUpdateManager::sharedManager()->isDownloading());
    waitForTheEnd();

    // The order matters: the update is hidden first and the application is terminated after that.
    QCOMPARE(m_events, (QStringList{"hide(main)", "terminate(main)"}));
    QVERIFY(
        logHas(QStringLiteral("|AppUpdateManager| File successfully moved to: ") + downloaded()));
    QVERIFY(logHas(QStringLiteral("Installation termination status = 0 and reason = 1.")));
    QVERIFY(logHas(QStringLiteral("Installation completed successfully.")));

    // The installer got through sudo exactly the bytes that were checked.
    const QByteArray record = kit::readFile(control("installer-record"));
    QVERIFY2(!record.isEmpty(), "the installer did not run");
    const QStringList arguments = recordValues(record, "arg");
    // The helper gets two arguments: the private copy of the package and the signature in
    // Downloads.
    QCOMPARE(arguments.size(), 2);
    QVERIFY2(arguments.first().startsWith(m_controlDir + QStringLiteral("/update/checked-")),
             qPrintable(arguments.first()));
    QCOMPARE(arguments.last(), downloaded() + QStringLiteral(".sig"));
    // The helper's own hash of the signature equals that of the file in Downloads, so it read that
    // same signature.
    QCOMPARE(recordValues(record, "signature_sha256").value(0).toLatin1(),
             kit::sha256Hex(downloaded() + QStringLiteral(".sig")));
    // uid 0 shows that the helper ran as root, and a non-empty sudo_user shows that sudo started
    // it, not that the test itself runs as root.
    QCOMPARE(recordValues(record, "uid"), QStringList{"0"});
    QVERIFY(!recordValues(record, "sudo_user").value(0).isEmpty());
    // Compared with the package as it was built, which covers the download, the private copy and
    // the helper's reading in one go.
    QCOMPARE(recordValues(record, "sha256").value(0).toLatin1(), kit::sha256Hex(m_package));

    QCOMPARE(kit::sha256Hex(downloaded()), kit::sha256Hex(m_package));
    // An Ed25519 signature is 64 raw bytes, so the older text of another length has been replaced.
    QCOMPARE(kit::readFile(downloaded() + QStringLiteral(".sig")).size(), 64);
    QVERIFY(checkedCopies().isEmpty()); // the private copy is gone after the installer
}

// `downloads` names what has to be in Downloads afterwards: the file from before, the package as
// built, or a package of the same size with other bytes.
void tst_AppUpdateManager_road::refusedUpdates_data() {
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("key"); // the bundle's public key file; empty: none
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("downloads"); // "old", "package" or "changed"

    const QString refused = QStringLiteral("Package refused, not installed: ");
    QTest::newRow("package changed on the way")
        << QJsonObject{{"op", "package"}, {"body", "malformed"}} << "release.pub" << refused
        << "changed";
    QTest::newRow("signature changed on the way")
        << QJsonObject{{"op", "signature"}, {"body", "malformed"}} << "release.pub" << refused
        << "package";
    QTest::newRow("signature is a text")
        << QJsonObject{{"op", "signature"}, {"body", "raw:not a signature"}} << "release.pub"
        << refused << "package";
    // Nothing is changed on the way here: package and signature match each other, but the bundle
    // holds the public key of the other pair.
    QTest::newRow("bundle expects another key")
        << QJsonObject() << "other.pub" << refused << "package";
    QTest::newRow("bundle has no key") << QJsonObject() << ""
                                       << "no public key"
                                       << "package";
    // The package arrives before the signature fails, so it is left in Downloads although the
    // update ends with a download error.
    QTest::newRow("signature missing")
        << QJsonObject{{"op", "signature"}, {"status", 404}} << "release.pub"
        << "Download error: signature: HTTP status 404"
        << "package";
    // With no package received, the earlier file has to stay; a manager that deleted it before
    // downloading would fail this row and the next.
    QTest::newRow("package missing: the last download stays")
        << QJsonObject{{"op", "package"}, {"status", 404}} << "release.pub"
        << "Download error: HTTP status 404"
        << "old";
    QTest::newRow("connection dropped: the last download stays")
        << QJsonObject{{"op", "package"}, {"drop", true}} << "release.pub"
        << "Download error: The network connection was lost."
        << "old";
}

void tst_AppUpdateManager_road::refusedUpdates() {
    QFETCH(QJsonObject, fault);
    QFETCH(QString, key);
    QFETCH(QString, logged);
    QFETCH(QString, downloads);
    if (!fault.isEmpty()) {
        QVERIFY(m_provider.setFault(fault));
    }
    // An empty key name passes an invalid QVariant in place of bytes, for the row in which the
    // bundle has no key. The manager has to refuse then, not skip the check.
    QVERIFY(m_bundle.writeResource(QStringLiteral("UpdateSigningKey.pem"),
                                   key.isEmpty() ? QVariant()
                                                 : QVariant(kit::readFile(m_dir.filePath(key)))));
    // Written before the update so that the rows expecting "old" can tell an untouched file from
    // one that was replaced or removed.
    QVERIFY(kit::writeFile(downloaded(), "an older package"));

    AppUpdateManager::downloadAndInstallPKG();
    waitForTheEnd();
    // All rows end alike for the user interface: one "ready" so that the update can be tried
    // again, and no "hide" or "terminate".
    QCOMPARE(m_events, QStringList{"ready(main)"});
    QVERIFY2(logHas(logged), qPrintable(m_log.join('|')));
    QVERIFY(!QFile::exists(control("installer-record"))); // nothing ran
    QVERIFY(checkedCopies().isEmpty());
    if (downloads == QLatin1String("old")) {
        QCOMPARE(kit::readFile(downloaded()), QByteArray("an older package"));
    } else {
        // A failed update leaves its download for the user.
        const bool same = kit::sha256Hex(downloaded()) == kit::sha256Hex(m_package);
        // For "package" the hashes have to match; for "changed" they have to differ, which proves
        // that the fault really altered the bytes.
        QCOMPARE(same, downloads == QLatin1String("package"));
        // Holds for the changed package too: the fault keeps the length, so a check of the size
        // alone would not have noticed it.
        QCOMPARE(QFileInfo(downloaded()).size(), QFileInfo(m_package).size());
    }
}

void tst_AppUpdateManager_road::failedInstaller() {
    QVERIFY(QDir().mkpath(m_controlDir));
    // The helper reads this file for its exit status; the "1" comes back in the log lines below.
    QVERIFY(kit::writeFile(control("installer-exit"), "1"));
    AppUpdateManager::downloadAndInstallPKG();
    waitForTheEnd();
    QCOMPARE(m_events, QStringList{"ready(main)"});
    QVERIFY(logHas(QStringLiteral("Installation termination status = 1 and reason = 1.")));
    QVERIFY(logHas(QStringLiteral("|AppUpdateManager| Installation failed with status: 1")));
    QVERIFY(logHas(QStringLiteral("stand-in-update-helper: installed"))); // its output
    // The helper was given the right package and recorded it, so the failure comes from its exit
    // status and not from an earlier refusal.
    QCOMPARE(recordValues(kit::readFile(control("installer-record")), "sha256").value(0).toLatin1(),
             kit::sha256Hex(m_package));
    // After a failed install the download stays in Downloads, while the private copy is removed
    // just as after a success.
    QCOMPARE(kit::sha256Hex(downloaded()), kit::sha256Hex(m_package));
    QVERIFY(checkedCopies().isEmpty());
}

void tst_AppUpdateManager_road::bundleWithoutHelper() {
    const QString helper = m_bundle.resourcePath() + QStringLiteral("/calvenor-update");
    QVERIFY(QFile::remove(helper));
    AppUpdateManager::downloadAndInstallPKG();
    waitForTheEnd();
    // Put back before the checks, because init() doesn't restore the helper and a failing check
    // would leave the later tests without one.
    QVERIFY(installHelper());
    QCOMPARE(m_events, QStringList{"ready(main)"});
    QVERIFY2(logHas(QStringLiteral("Error launching installer: the bundle has no update helper")),
             qPrintable(m_log.join('|')));
    QVERIFY(!QFile::exists(control("installer-record")));
    QVERIFY(checkedCopies().isEmpty());
}

void tst_AppUpdateManager_road::mainThreadRespondsWhileTheInstallerRuns() {
    QVERIFY(QDir().mkpath(m_controlDir));
    // While this file exists the helper waits after starting, which gives the test a fixed point
    // in the middle of an install.
    QVERIFY(kit::writeFile(control("installer-hold"), ""));
    AppUpdateManager::downloadAndInstallPKG();
    // Past this line the helper has started, so what follows is measured during the install and
    // not during the download.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(control("installer-running")), Wait);

    // The installer is held; a block queued now runs while it still waits.
    bool ran = false;
    bool installerStillRunning = false;
    platform::MainQueue::async([&] {
        ran = true;
        // The helper writes its record after the hold ends, so a missing record means that it is
        // still waiting when the block runs.
        installerStillRunning = !QFile::exists(control("installer-record"));
    });
    // If the manager waited for the installer on the main thread, the queued block could not run
    // while the hold file is there.
    QTRY_VERIFY_WITH_TIMEOUT(ran, Wait);
    QVERIFY(installerStillRunning);
    QVERIFY(AppUpdateManager::sharedManager()->isDownloading());
    QVERIFY(m_events.isEmpty());

    // Removing the file lets the helper finish; the update then has to end like an ordinary
    // success.
    QVERIFY(QFile::remove(control("installer-hold")));
    waitForTheEnd();
    QCOMPARE(m_events, (QStringList{"hide(main)", "terminate(main)"}));
}

void tst_AppUpdateManager_road::installOnTheMainThreadReturnsAtOnce() {
    // A package and its signature made by hand, the way the release makes them.
    const QString folder = m_dir.filePath(QStringLiteral("by-hand"));
    QVERIFY(QDir().mkpath(folder));
    const QString package = folder + QStringLiteral("/VPN by Calvenor.deb");
    QVERIFY(QFile::copy(m_package, package));
    // Signed with release.pem to match the release.pub that init() put in the bundle. The
    // signature lies beside the package with ".sig" added, where the install looks for it.
    QVERIFY(kit::signLikeTheRelease(package, m_dir.filePath(QStringLiteral("release.pem")),
                                    package + QStringLiteral(".sig")));
    QVERIFY(QDir().mkpath(m_controlDir));
    // Keeps the installer from finishing quickly, so that a call that waited for it could not pass
    // for one that returns at once.
    QVERIFY(kit::writeFile(control("installer-hold"), ""));

    AppUpdateManager::installPKGAtPath(package);
    // The call is back and the record isn't there yet, so the installation goes on behind it.
    QVERIFY(!QFile::exists(control("installer-record")));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(control("installer-running")), Wait);
    QVERIFY(QFile::remove(control("installer-hold")));
    // No download took place, so the test waits for the full list of events; an install started by
    // path has to end with the same two, in the same order.
    QTRY_COMPARE_WITH_TIMEOUT(m_events, (QStringList{"hide(main)", "terminate(main)"}), Wait);
    QCOMPARE(recordValues(kit::readFile(control("installer-record")), "sha256").value(0).toLatin1(),
             kit::sha256Hex(m_package));
}

QTEST_GUILESS_MAIN(tst_AppUpdateManager_road)
#include "tst_AppUpdateManager_road.moc"
