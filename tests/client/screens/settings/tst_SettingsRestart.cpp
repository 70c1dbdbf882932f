// Apply with a new language asks for the window's rebuild ("APP_RESTART");
// a connected VPN is stopped through the real engine first.

#include "LocalString.h"
#include "SettingsFixture.h"
#include "ZRVPNManager.h"

using namespace settings_test;

class TestSettingsRestart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_folders.isValid());
        useOwnFolders(m_folders);
        prepareScreenTest();
    }
    void init() { startFresh(); }
    void cleanup() { ZRVPNManager::sharedManager()->setOnConnectionStateChange(nullptr); }

    void test_restartAfterApply_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("newLanguage");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("stateAfter");
        QTest::newRow("connected: stopped, then restarted")
            << 3 << true << QStringList{"state 5", "state 1", "APP_RESTART"} << 1;
        QTest::newRow("connecting: restarted, not stopped")
            << 2 << true << QStringList{"APP_RESTART"} << 2;
        QTest::newRow("disconnected: restarted") << 1 << true << QStringList{"APP_RESTART"} << 1;
        QTest::newRow("nothing stored yet: restarted")
            << 0 << true << QStringList{"APP_RESTART"} << 0;
        QTest::newRow("connected, no new language: nothing") << 3 << false << QStringList() << 3;
    }
    void test_restartAfterApply() {
        QFETCH(int, state);
        QFETCH(bool, newLanguage);
        QFETCH(QStringList, events);
        QFETCH(int, stateAfter);
        if (state != 0) {
            AppStorageManager::sharedManager()->storeVPNStatus(static_cast<ZRVPNStatus>(state));
        }
        QStringList seen;
        ZRVPNManager::sharedManager()->setOnConnectionStateChange(
            [&seen](int reported) { seen << QStringLiteral("state %1").arg(reported); });
        Recorder restarts({QStringLiteral("APP_RESTART")}, &seen);

        Screen screen;
        QVERIFY(screen.exposed());
        if (newLanguage) {
            screen.click("buttonLanguages");
            QVERIFY(screen.clickLanguage("Deutsch"));
        } else {
            screen.click("switchAutoupdate");
        }
        screen.click("buttonApply");
        QCOMPARE(LocalString::appLanguageCode(), newLanguage ? "de" : "en");
        if (events.contains("APP_RESTART")) {
            QTRY_VERIFY_WITH_TIMEOUT(seen.contains("APP_RESTART"), 30000);
        }
        QVERIFY(drainMainQueue());
        QCOMPARE(seen, events);
        QCOMPARE(int(AppStorageManager::sharedManager()->getVPNStatus()), stateAfter);
        QTRY_VERIFY_WITH_TIMEOUT(screen.child("overlayView")->isHidden(), 30000);
    }

private:
    QTemporaryDir m_folders;
};

QTEST_MAIN(TestSettingsRestart)
#include "tst_SettingsRestart.moc"
