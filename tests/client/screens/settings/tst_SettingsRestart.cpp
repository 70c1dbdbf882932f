// Apply with a new language asks for the window's rebuild ("APP_RESTART");
// a connected VPN is stopped through the real engine first (the stand-in
// ovpncli through the real sudo), and the rebuild follows only a stop that
// worked: otherwise the user is told, the language stays the one the window
// shows and the run goes on.

#include "LocalString.h"
#include "NotificationService.h"
#include "ScreensFixture.h"
#include "SettingsFixture.h"
#include "StandInStops.h"
#include "VpnStopNotice.h"
#include "ZRVPNManager.h"

using namespace settings_test;

class TestSettingsRestart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_folders.isValid());
        useOwnFolders(m_folders);
        prepareScreenTest();
        // The build's bundle with the stand-in OpenVPN client.
        m_bundle.reset(new screenstest::ScreensBundle(QStringLiteral("http://127.0.0.1:1")));
        QVERIFY(m_bundle->installClient(
            QStringLiteral(VPN_SOURCE_DIR "/tests/client/engine/stand-in-ovpncli")));
    }
    void init() {
        startFresh();
        m_control.reset(new QTemporaryDir);
        m_notifications.reset(new NotificationService({QStringLiteral("body")}));
        QVERIFY(m_notifications->start());
    }
    void cleanup() {
        ZRVPNManager* engine = ZRVPNManager::sharedManager();
        engine->setOnConnectionStateChange(nullptr);
        writeFile(m_control->path() + QStringLiteral("/release"));
        QVERIFY(standin::StopSwitch(m_bundle->resources()).releaseAll([engine] {
            return engine->stopCommandLingers();
        }));
        if (!standin::clientsRunning().isEmpty() || engine->earlierRunMayBeAlive()) {
            engine->stopVPNConnectionAndWait();
        }
        QTRY_VERIFY_WITH_TIMEOUT(standin::clientsRunning().isEmpty(), 60000);
        m_notifications.reset();
    }

    void test_restartAfterApply_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QByteArray>("failure"); // a connected run's stop: empty when it works
        QTest::addColumn<bool>("newLanguage");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("stateAfter");
        QTest::addColumn<QString>("languageAfter");
        QTest::newRow("connected: stopped, then restarted")
            << 3 << QByteArray() << true << QStringList{"state 5", "state 1", "APP_RESTART"} << 1
            << "de";
        // The run goes on: no rebuild, the user is told, the window keeps its language.
        QTest::newRow("connected, sudo refuses the stop: no restart")
            << 3 << QByteArray("refuse") << true << QStringList{"state 5", "state 3"} << 3 << "en";
        QTest::newRow("connected, the stop hangs: no restart")
            << 3 << QByteArray("hang") << true << QStringList{"state 5", "state 3"} << 3 << "en";
        QTest::newRow("connecting: restarted, not stopped")
            << 2 << QByteArray() << true << QStringList{"APP_RESTART"} << 2 << "de";
        QTest::newRow("disconnected: restarted")
            << 1 << QByteArray() << true << QStringList{"APP_RESTART"} << 1 << "de";
        QTest::newRow("nothing stored yet: restarted")
            << 0 << QByteArray() << true << QStringList{"APP_RESTART"} << 0 << "de";
        QTest::newRow("connected, no new language: nothing")
            << 3 << QByteArray() << false << QStringList() << 3 << "en";
    }
    void test_restartAfterApply() {
        QFETCH(int, state);
        QFETCH(QByteArray, failure);
        QFETCH(bool, newLanguage);
        QFETCH(QStringList, events);
        QFETCH(int, stateAfter);
        QFETCH(QString, languageAfter);
        QStringList seen;
        ZRVPNManager* engine = ZRVPNManager::sharedManager();
        engine->setOnConnectionStateChange(
            [&seen](int reported) { seen << QStringLiteral("state %1").arg(reported); });
        const bool stops = state == 3 && newLanguage;
        if (stops) {
            // A connected run of the stand-in, which ends when its stop comes
            // (once the test lets it) unless that stop fails.
            if (failure.isEmpty()) {
                writeFile(m_control->path() + QStringLiteral("/release"));
            } else {
                QVERIFY(standin::StopSwitch(m_bundle->resources()).set(failure));
            }
            engine->startVPNConnectionWithConfigContent(
                QStringLiteral("endwhen %1/release\nsay CONNECTED\nsleep 120\n")
                    .arg(m_control->path()),
                QStringLiteral("Peru"));
            QTRY_COMPARE_WITH_TIMEOUT(seen, (QStringList{"state 2", "state 3"}), 60000);
            seen.clear();
        } else if (state != 0) {
            AppStorageManager::sharedManager()->storeVPNStatus(static_cast<ZRVPNStatus>(state));
        }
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
        if (events.contains("APP_RESTART")) {
            QTRY_VERIFY_WITH_TIMEOUT(seen.contains("APP_RESTART"),
                                     ZRVPNManager::StopLimitMs + 30000);
        } else if (stops) {
            // The stop's end: its outcome, then the panel's decision on it.
            QTRY_COMPARE_WITH_TIMEOUT(seen.size(), events.size(),
                                      ZRVPNManager::StopLimitMs + 30000);
            QTRY_VERIFY_WITH_TIMEOUT(
                m_notifications->callCount() > 0 || seen.size() > events.size(), 30000);
        }
        QVERIFY(drainMainQueue());
        QCOMPARE(seen, events);
        QCOMPARE(int(AppStorageManager::sharedManager()->getVPNStatus()), stateAfter);
        QCOMPARE(LocalString::appLanguageCode(), languageAfter);
        QTRY_VERIFY_WITH_TIMEOUT(screen.child("overlayView")->isHidden(), 30000);
        const bool staysOn = stops && !failure.isEmpty();
        const QString notice =
            LocalString::forKey(VpnStopNotice::textKey(VpnStopNotice::Road::Restart));
        QTRY_COMPARE_WITH_TIMEOUT(m_notifications->callCount(), staysOn ? 1 : 0, 30000);
        if (staysOn) {
            QCOMPARE(m_notifications->calls().first().body, notice);
            // The run goes on, the panel shows the language the window has and
            // offers nothing to apply.
            QCOMPARE(standin::clientsRunning().size(), 1);
            QVERIFY(!screen.applyEnabled());
            ScreenShots::save(screen.window.get(), QStringLiteral("restart-refused-vpn-on"));
        }
    }

private:
    QString resource(const char* name) const {
        return m_bundle->resources() + QLatin1Char('/') + QLatin1String(name);
    }
    static void writeFile(const QString& path, const QByteArray& content = QByteArray()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    QTemporaryDir m_folders;
    std::unique_ptr<screenstest::ScreensBundle> m_bundle;
    std::unique_ptr<QTemporaryDir> m_control;
    std::unique_ptr<NotificationService> m_notifications;
};

QTEST_MAIN(TestSettingsRestart)
#include "tst_SettingsRestart.moc"
