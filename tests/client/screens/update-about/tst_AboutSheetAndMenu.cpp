// The main panel's context menu and the about sheet in the real home window:
// the menu's four entries and what each does, the sheet's texts (device
// identifier, name and version, copyright) and its links, which links reach
// the desktop at all, and every text whole in every language.
#include "about/AboutView.h"
#include "about/ClickRecognizer.h"
#include "about/ContextMenuView.h"
#include "about/CopyrightLabel.h"
#include "about/NameAndVersionLabel.h"
#include "AppStorageManager.h"
#include "ScreenShots.h"
#include "update/UpdateVC.h"
#include "UpdateAboutFixture.h"

#include <QLineEdit>
#include <QToolButton>

using namespace screenstest;
using namespace updateabout;
using platform::NotificationCenter;

class TestAboutSheetAndMenu : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void infoButtonShowsAndHidesTheMenu();
    void menuEntries_data();
    void menuEntries();
    void entryRunsOnceHoweverOftenTheMenuDraws();
    void aboutSheetTexts_data();
    void aboutSheetTexts();
    void onlySafeLinksReachTheDesktop_data();
    void onlySafeLinksReachTheDesktop();
    void everyLanguageShowsWhole();

private:
    void setLinks(const QString& link);
    ContextMenuView* menu() const {
        return qobject_cast<ContextMenuView*>(m_home->panel()->contextMenuView());
    }
    void openMenu();

    QTemporaryDir m_dir;
    ProviderStandIn m_provider;
    ProviderStandIn m_probeHost;
    std::unique_ptr<ScreensBundle> m_bundle;
    std::unique_ptr<HomeWindow> m_home;
    std::unique_ptr<LinkRecorder> m_links;
    LogCapture m_log;
    QObject m_context;
    QStringList m_posted;
};

void TestAboutSheetAndMenu::initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("VPN_TEST_ENV"), "run inside scripts/test-env");
    prepareScreenTest();
    const QString pki = makeTrustedPki(m_dir.path());
    QVERIFY(!pki.isEmpty());
    const QString data = m_dir.path() + QStringLiteral("/data.json");
    QVERIFY(writeFile(data, countriesData()));
    QVERIFY(m_provider.start(0, pki, {QStringLiteral("--data"), data}));
    QVERIFY(m_probeHost.start(18080, QString()));
    m_bundle.reset(new ScreensBundle(m_provider.url()));
    setLinks(QStringLiteral("https://calvenor.example/%1"));
    m_links.reset(new LinkRecorder);
    for (const char* name : {"NT_HIDE_ABOUT", "NT_HIDE_CONTEXT", "NT_HIDE_UPDATE",
                             "NT_TOGGLE_ABOUT", "NT_TOGGLE_UPDATE", "NT_HIDE_INFO_POPUP"}) {
        NotificationCenter::defaultCenter()->addObserver(
            QLatin1String(name), &m_context,
            [this](const platform::Notification& n) { m_posted << n.name; });
    }
    LocalString::setAppLanguageCode(QStringLiteral("en"));
}

// Each configured link: `link` with "%1" replaced by its page; none when empty.
void TestAboutSheetAndMenu::setLinks(const QString& link) {
    const auto page = [&link](const char* name) {
        return link.isEmpty() ? QString() : link.arg(QLatin1String(name));
    };
    QVERIFY(writeConfig(*m_bundle, m_provider.url(),
                        {{"Support Url", page("support")},
                         {"Uninstall Url", page("uninstall")},
                         {"EULA Url", page("eula")},
                         {"Privacy Policy Url", page("privacy")}}));
}

void TestAboutSheetAndMenu::init() {
    m_home.reset(new HomeWindow);
    QVERIFY(QTest::qWaitForWindowExposed(m_home->window(), 30000));
    m_home->home()->sheetHost()->setAnimationDuration(0);
    QVERIFY(m_home->waitForFirstList());
    m_links->opened.clear();
    m_posted.clear();
    m_log.clear();
}

void TestAboutSheetAndMenu::cleanup() {
    m_home.reset();
    LocalString::setAppLanguageCode(QStringLiteral("en"));
    setLinks(QStringLiteral("https://calvenor.example/%1"));
    drainMainQueue();
}

void TestAboutSheetAndMenu::openMenu() {
    QVERIFY(menu());
    if (menu()->isHidden()) {
        m_home->panel()->btnInfo()->click();
    }
    QVERIFY(menu()->isVisible());
    drainMainQueue();
    m_posted.clear();
}

void TestAboutSheetAndMenu::infoButtonShowsAndHidesTheMenu() {
    HomeMainPanelVC* panel = m_home->panel();
    QVERIFY(panel->btnInfo()->isVisible());
    QVERIFY(!panel->btnInfo()->accessibleName().isEmpty());
    QVERIFY(menu()->isHidden());
    panel->btnInfo()->click();
    QVERIFY(menu()->isVisible());
    QVERIFY(m_log.contains(QStringLiteral("|HomeVC| clickMainPanelInfo")));
    // Below the panel's buttons, inside the panel, over the country list.
    QVERIFY(panel->rect().contains(menu()->geometry()));
    QVERIFY(menu()->geometry().top() >= panel->btnInfo()->geometry().bottom());
    ScreenShots::save(m_home->window(), QStringLiteral("context-menu"));
    panel->btnInfo()->click();
    QVERIFY(menu()->isHidden());
    // A click on the panel's background closes it too.
    panel->btnInfo()->click();
    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(360, 20));
    drainMainQueue();
    QVERIFY(menu()->isHidden());
}

void TestAboutSheetAndMenu::menuEntries_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("opened"); // the link handed to the desktop
    QTest::addColumn<QString>("sheet");  // the sheet open afterwards

    QTest::newRow("support") << "textSupport"
                             << "|ContextMenuView| clickSupport"
                             << "https://calvenor.example/support"
                             << "";
    QTest::newRow("update") << "textUpdate"
                            << "|ContextMenuView| clickUpdate"
                            << ""
                            << "update";
    QTest::newRow("about") << "textAbout"
                           << "|ContextMenuView| clickAbout"
                           << ""
                           << "about";
    QTest::newRow("uninstall") << "textUninstall"
                               << "|ContextMenuView| clickUninstall"
                               << "https://calvenor.example/uninstall"
                               << "";
}

void TestAboutSheetAndMenu::menuEntries() {
    QFETCH(QString, entry);
    QFETCH(QString, logLine);
    QFETCH(QString, opened);
    QFETCH(QString, sheet);
    HomeVC* home = m_home->home();
    // A sheet already open is closed by the entry first: the toggle always opens.
    home->showAbout();
    home->showUpdate();
    openMenu();
    m_log.clear();

    QLabel* label = menu()->findChild<QLabel*>(entry);
    QVERIFY(label);
    QVERIFY(!label->accessibleName().isEmpty());
    QTest::mouseClick(label, Qt::LeftButton);
    drainMainQueue();

    QVERIFY(m_log.contains(logLine));
    QVERIFY(menu()->isHidden());
    QStringList expected{"NT_HIDE_ABOUT", "NT_HIDE_CONTEXT", "NT_HIDE_UPDATE", "NT_HIDE_CONTEXT"};
    if (sheet == QLatin1String("update")) {
        expected << "NT_TOGGLE_UPDATE"
                 << "NT_HIDE_CONTEXT";
    } else if (sheet == QLatin1String("about")) {
        expected << "NT_TOGGLE_ABOUT"
                 << "NT_HIDE_CONTEXT";
    }
    QCOMPARE(m_posted, expected);
    QCOMPARE(m_links->opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
    QCOMPARE(bool(qobject_cast<AboutView*>(home->aboutVC())), sheet == QLatin1String("about"));
    QCOMPARE(bool(qobject_cast<UpdateVC*>(home->updateVC())), sheet == QLatin1String("update"));
    QCOMPARE(home->sheetHost()->sheets().size(), sheet.isEmpty() ? 0 : 1);
    if (sheet == QLatin1String("update")) {
        // A fresh dialog with a fresh check.
        QCOMPARE(m_log.count(QStringLiteral("|UpdateVC| viewDidLoad")), 1);
    }
}

void TestAboutSheetAndMenu::entryRunsOnceHoweverOftenTheMenuDraws() {
    openMenu();
    for (int i = 0; i < 10; ++i) {
        menu()->repaint();
    }
    for (QLabel* entry : {menu()->textSupport(), menu()->textUpdate(), menu()->textAbout(),
                          menu()->textUninstall()}) {
        QCOMPARE(ClickRecognizer::attachedTo(entry).size(), 1);
    }
    QTest::mouseClick(menu()->textAbout(), Qt::LeftButton);
    drainMainQueue();
    QCOMPARE(m_log.count(QStringLiteral("|ContextMenuView| clickAbout")), 1);
    QCOMPARE(m_posted.count(QStringLiteral("NT_TOGGLE_ABOUT")), 1);
    QVERIFY(m_home->home()->aboutVC());
    m_home->home()->hideAbout();
    // The keyboard reaches the entries as well.
    openMenu();
    menu()->textSupport()->setFocus();
    QTest::keyClick(menu()->textSupport(), Qt::Key_Return);
    QCOMPARE(m_log.count(QStringLiteral("|ContextMenuView| clickSupport")), 1);
    // A press dragged off the entry is no click.
    openMenu();
    QTest::mousePress(menu()->textUninstall(), Qt::LeftButton);
    QTest::mouseRelease(menu()->textUninstall(), Qt::LeftButton, Qt::NoModifier, QPoint(-20, -20));
    QVERIFY(!m_log.contains(QStringLiteral("|ContextMenuView| clickUninstall")));
}

void TestAboutSheetAndMenu::aboutSheetTexts_data() {
    QTest::addColumn<QString>("deviceId");
    QTest::newRow("stored identifier") << "5D1E7A22-0C4B-4F6E-9A51-3B8C2D7E9F10";
    QTest::newRow("none stored") << "";
}

void TestAboutSheetAndMenu::aboutSheetTexts() {
    QFETCH(QString, deviceId);
    AppStorageManager::sharedManager()->storeDeviceUUID(deviceId.isEmpty() ? QString() : deviceId);
    QVERIFY(writeInfo(*m_bundle, {{"CFBundleDisplayName", "X"},
                                  {"CFBundleShortVersionString", "2.1"},
                                  {"CFBundleVersion", "45"},
                                  {"NSHumanReadableCopyright", "Copyright © 2024 Calvenor"}}));
    m_home->home()->showAbout();
    auto* about = qobject_cast<AboutView*>(m_home->home()->aboutVC());
    QVERIFY(about);
    QVERIFY(about->isVisible());
    QCOMPARE(about->labelComputerID()->text(), deviceId);
    QVERIFY(about->labelComputerID()->isReadOnly());
    QCOMPARE(about->labelNameAndVersion()->text(), QStringLiteral("X 2.1.45"));
    QCOMPARE(about->labelCopyright()->text(),
             QStringLiteral("Copyright © 2024 Calvenor All rights reserved."));
    QCOMPARE(about->labelTitle()->text(), LocalString::forKey(QStringLiteral("about_title")));
    ScreenShots::save(m_home->window(), deviceId.isEmpty() ? QStringLiteral("about-no-device-id")
                                                           : QStringLiteral("about"));

    // The labels follow the language at their next drawing.
    LocalString::setAppLanguageCode(QStringLiteral("de"));
    about->labelCopyright()->repaint();
    QCOMPARE(about->labelCopyright()->text(),
             QStringLiteral("Copyright © 2024 Calvenor ") +
                 LocalString::forKey(QStringLiteral("all_rights_reserved")) + '.');
    QVERIFY(writeInfo(*m_bundle, {}));
    about->labelNameAndVersion()->repaint();
    QCOMPARE(about->labelNameAndVersion()->text(), NameAndVersionLabel::nameAndVersion());

    // The links of the configuration, and the close control.
    about->btnAgreement()->click();
    about->btnPrivacy()->click();
    QCOMPARE(m_links->opened, (QList<QUrl>{QUrl("https://calvenor.example/eula"),
                                           QUrl("https://calvenor.example/privacy")}));
    QVERIFY(m_log.contains(QStringLiteral("|AboutView| clickAgreement")));
    QVERIFY(m_log.contains(QStringLiteral("|AboutView| clickPrivacy")));
    QTest::mouseClick(about, Qt::LeftButton, Qt::NoModifier, QPoint(8, about->height() - 8));
    QVERIFY(m_log.contains(QStringLiteral("|AboutView| mouseDown")));
    QVERIFY(m_home->home()->aboutVC());
    about->btnClose()->click();
    drainMainQueue();
    QVERIFY(!m_home->home()->aboutVC());
    AppStorageManager::sharedManager()->storeDeviceUUID(QString());
}

void TestAboutSheetAndMenu::onlySafeLinksReachTheDesktop_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opens");

    QTest::newRow("https") << "https://calvenor.example/%1" << true;
    QTest::newRow("https, upper-case scheme") << "HTTPS://calvenor.example/%1" << true;
    QTest::newRow("http to this machine") << "http://127.0.0.1:18080/%1" << true;
    QTest::newRow("plain http elsewhere") << "http://calvenor.example/%1" << false;
    QTest::newRow("a file") << "file:///etc/%1" << false;
    QTest::newRow("script") << "javascript:alert('%1')" << false;
    QTest::newRow("user info") << "https://user:secret@calvenor.example/%1" << false;
    QTest::newRow("not configured") << "" << false;
}

void TestAboutSheetAndMenu::onlySafeLinksReachTheDesktop() {
    QFETCH(QString, link);
    QFETCH(bool, opens);
    setLinks(link);
    m_home->home()->showAbout();
    auto* about = qobject_cast<AboutView*>(m_home->home()->aboutVC());
    QVERIFY(about);
    about->btnAgreement()->click();
    about->btnPrivacy()->click();
    openMenu();
    QTest::mouseClick(menu()->textSupport(), Qt::LeftButton);
    openMenu();
    QTest::mouseClick(menu()->textUninstall(), Qt::LeftButton);
    drainMainQueue();
    QCOMPARE(m_links->opened.size(), opens ? 4 : 0);
    if (!opens) {
        // Refused, and the menu is hidden all the same.
        QVERIFY(menu()->isHidden());
        QCOMPARE(m_log.lines().filter(QStringLiteral("Link not opened")).size(), 4);
        // The refused link itself never reaches the log.
        for (const QString& line : m_log.lines()) {
            QVERIFY2(link.isEmpty() || !line.contains(link.arg("eula")), qPrintable(line));
        }
    }
}

void TestAboutSheetAndMenu::everyLanguageShowsWhole() {
    AppStorageManager::sharedManager()->storeDeviceUUID(
        QStringLiteral("5D1E7A22-0C4B-4F6E-9A51-3B8C2D7E9F10"));
    for (const QString& language : Languages) {
        LocalString::setAppLanguageCode(language);
        // The menu's texts are set when the panel loads.
        m_home.reset(new HomeWindow);
        QVERIFY(QTest::qWaitForWindowExposed(m_home->window(), 30000));
        m_home->home()->sheetHost()->setAnimationDuration(0);
        QVERIFY(m_home->waitForFirstList());
        openMenu();
        QCOMPARE(menu()->textAbout()->text(), LocalString::forKey(QStringLiteral("menu_about")));
        QVERIFY2(clippedTexts(menu()).isEmpty(),
                 qPrintable(language + ": " + clippedTexts(menu()).join(" | ")));
        QVERIFY(m_home->panel()->rect().contains(menu()->geometry()));
        ScreenShots::save(m_home->window(), QStringLiteral("context-menu-%1").arg(language));

        QTest::mouseClick(menu()->textAbout(), Qt::LeftButton);
        drainMainQueue();
        QWidget* about = m_home->home()->aboutVC();
        QVERIFY(about);
        QCoreApplication::processEvents();
        QVERIFY2(clippedTexts(about).isEmpty(),
                 qPrintable(language + ": " + clippedTexts(about).join(" | ")));
        ScreenShots::save(m_home->window(), QStringLiteral("about-%1").arg(language));
    }
    AppStorageManager::sharedManager()->storeDeviceUUID(QString());
}

QTEST_MAIN(TestAboutSheetAndMenu)
#include "tst_AboutSheetAndMenu.moc"
