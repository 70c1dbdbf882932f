// The settings panel in a real window, driven with the mouse and the keyboard:
// what it reads from and writes to the user defaults, the login item, the
// language list and its pick, the loading overlay, and its look in every language.

#include "LocalString.h"
#include "LogCapture.h"
#include "settings/DropDownButton.h"
#include "settings/LanguagesTableSource.h"
#include "SettingsFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

using namespace settings_test;

namespace {

// Each case builds a Screen around a settings panel and judges it from outside: by its widgets,
// the flags in the user defaults, the login item, the app language and the notifications a
// Recorder collects. The panel loads its state when it appears, so a case stores flags before it
// makes the Screen, or brings the panel up again after a later change. Clicks on Apply are the
// step that writes. Where a result may come over the main queue, drainMainQueue() runs before the
// check, above all before a check that something did not happen.
const QString AppRestart = QStringLiteral("APP_RESTART");
const QString LanguageSelected = QStringLiteral("LANGUAGE_SELECTED");

// Writes past the panel, so a case can prepare the store or play another writer. A panel already
// on display keeps showing its old value until its next appearance.
void storeFlag(const QString& key, bool value) {
    platform::UserDefaults::standardUserDefaults().setBool(value, key);
}

// Looks for one record that matches in subsystem, level and whole text. Its place in the log and
// repeats of it do not matter, and an empty log gives false.
bool hasLine(const LogCapture& log, const QString& subsystem, platform::LogLevel level,
             const QString& message) {
    for (const auto& record : log.records()) {
        if (record.subsystem == subsystem && record.level == level && record.message == message) {
            return true;
        }
    }
    return false;
}

} // namespace

// Qt Test runs the private slots in the order declared and feeds a case from the slot of the same
// name ending in _data, once for each row. Renaming one of such a pair cuts the case off from its
// rows.
class TestSettingsPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // A failure here ends the run before any case, so none works without the temporary folder.
        QVERIFY(m_folders.isValid());
        useOwnFolders(m_folders);
        prepareScreenTest();
    }
    // Runs before each case and again before each data row. The cases count on it for their
    // starting point: English as the app language, and flags that read off unless the case stores
    // them.
    void init() { startFresh(); }

    // One panel appears twice and Apply is never clicked, so whatever the second appearance shows
    // can come only from the store, not from the dropped changes.
    void test_everyAppearanceStartsFromTheStore() {
        // Two flags on and RUN_AT_STARTUP left off: the three switches must differ, each following
        // its own key.
        storeFlag("EXIT_ON_CLOSE", true);
        storeFlag("UDAutoUpdate", true);
        Screen screen;
        QVERIFY(screen.exposed());
        QVERIFY(!screen.applyEnabled());
        QVERIFY(!screen.languageListShown());
        QVERIFY(screen.button("switchExitOnClose")->isChecked());
        QVERIFY(!screen.button("switchStartup")->isChecked());
        QVERIFY(screen.button("switchAutoupdate")->isChecked());
        QCOMPARE(screen.button("buttonLanguages")->text(), QStringLiteral("English"));

        // A pick and a changed switch, then the back button: nothing is kept.
        screen.click("buttonLanguages");
        QVERIFY(screen.languageListShown());
        QVERIFY(screen.clickLanguage("Français"));
        screen.click("switchStartup");
        QVERIFY(screen.applyEnabled());
        // The pick is held by the panel alone until Apply; the app language is still "en" at this
        // point.
        QCOMPARE(screen.panel->newLanguageCode(), QStringLiteral("fr"));
        screen.click("buttonClose");
        // The back button reports one close to the holder and hides the panel. The pending
        // language falls back to "en" right then, not only at the next appearance.
        QCOMPARE(screen.holder.closes, 1);
        QVERIFY(!screen.panel->isVisible());
        QCOMPARE(screen.panel->newLanguageCode(), QStringLiteral("en"));
        QVERIFY(!screen.panel->changesNeedRestart());

        // A change of the store meanwhile shows at the next appearance.
        storeFlag("EXIT_ON_CLOSE", false);
        // The same panel object is shown again, so anything it still remembered of the French pick
        // or the startup switch would come to light in the checks below.
        screen.panel->show();
        QVERIFY(!screen.applyEnabled());
        QVERIFY(!screen.languageListShown());
        // A row left selected would matter later: the list reports only changes of its selection,
        // so a new click on that language would post nothing.
        QVERIFY(screen.languageTableView()->selectionModel()->selectedIndexes().isEmpty());
        QCOMPARE(screen.button("buttonLanguages")->text(), QStringLiteral("English"));
        QVERIFY(!screen.button("switchExitOnClose")->isChecked());
        QVERIFY(!screen.button("switchStartup")->isChecked());
        // The widgets could look right while the store was written, so the flag and the app
        // language are read directly as well.
        QVERIFY(!storedFlag("RUN_AT_STARTUP"));
        QCOMPARE(LocalString::appLanguageCode(), QStringLiteral("en"));
    }

    // Each row pairs a switch's object name with the one key it stands for. No key occurs twice,
    // which lets the case demand that exactly one flag is on after Apply.
    void test_switchWrittenAndReadBack_data() {
        QTest::addColumn<QString>("switchName");
        QTest::addColumn<QString>("key");
        QTest::newRow("quit on close") << "switchExitOnClose"
                                       << "EXIT_ON_CLOSE";
        QTest::newRow("start at login") << "switchStartup"
                                        << "RUN_AT_STARTUP";
        QTest::newRow("automatic update") << "switchAutoupdate"
                                          << "UDAutoUpdate";
        QTest::newRow("ad blocking, shown") << "switchAdBlocking"
                                            << "vpnAdBlockingEnabled";
        QTest::newRow("compression, shown") << "switchCompression"
                                            << "vpnDataCompressionEnabled";
    }
    void test_switchWrittenAndReadBack() {
        QFETCH(QString, switchName);
        QFETCH(QString, key);
        // All five keys are checked in each row, so a switch wired to a second key, or to the
        // wrong one, is noticed.
        const QStringList keys = {"EXIT_ON_CLOSE", "RUN_AT_STARTUP", "UDAutoUpdate",
                                  "vpnAdBlockingEnabled", "vpnDataCompressionEnabled"};
        Screen screen;
        // Holds the bytes for the whole case, since constData() points into them and is used for
        // several clicks.
        const QByteArray name = switchName.toLatin1();
        QAbstractButton* toggle = screen.button(name.constData());
        // The form leaves two of them hidden: shown here, as a form may show them.
        toggle->parentWidget()->show();
        QVERIFY(screen.exposed());
        // The state is loaded at an appearance, and a hidden ad-blocking or compression switch is
        // left out of it. Having been shown only after the Screen was made, the switch needs
        // another appearance to be loaded.
        screen.reappear();
        QVERIFY(!toggle->isChecked());

        // On and off again: nothing to apply.
        screen.click(name.constData());
        QVERIFY(toggle->isChecked());
        QVERIFY(screen.applyEnabled());
        // Back at the loaded value, Apply goes off again: it follows the difference from what was
        // loaded, not the fact that something was clicked.
        screen.click(name.constData());
        QVERIFY(!screen.applyEnabled());

        // The third click: off, on, off and now on, so there is one real change to save.
        screen.click(name.constData());
        Recorder restarts({AppRestart});
        screen.click("buttonApply");
        // A restart still waiting in the main queue would otherwise arrive after the count below,
        // and a count of 0 would prove nothing.
        QVERIFY(drainMainQueue());
        for (const QString& each : keys) {
            // Expects true for the row's own key and false for the other four. In the row "start
            // at login" only RUN_AT_STARTUP may read true.
            QCOMPARE(storedFlag(each), each == key);
        }
        QVERIFY(!screen.applyEnabled());
        QCOMPARE(restarts.count(AppRestart), 0);

        // Read back at the next appearance, also what another writer stored.
        screen.reappear();
        QVERIFY(toggle->isChecked());
        QVERIFY(!screen.applyEnabled());
        // Store and panel now disagree on purpose: the switch is on, the key off. The next
        // appearance must side with the store.
        storeFlag(key, false);
        screen.reappear();
        QVERIFY(!toggle->isChecked());
    }

    // A hidden ad-blocking or compression switch is neither loaded nor saved;
    // a hidden start-at-login switch is loaded but not saved.
    void test_hiddenSwitchLeavesItsKey_data() {
        QTest::addColumn<QString>("switchName");
        QTest::addColumn<QString>("key");
        // What the switch shows while the stored flag is true: true means the hidden switch took
        // the stored value, false that it stayed off.
        QTest::addColumn<bool>("loaded");
        QTest::newRow("ad blocking") << "switchAdBlocking"
                                     << "vpnAdBlockingEnabled" << false;
        QTest::newRow("compression") << "switchCompression"
                                     << "vpnDataCompressionEnabled" << false;
        QTest::newRow("start at login") << "switchStartup"
                                        << "RUN_AT_STARTUP" << true;
    }
    void test_hiddenSwitchLeavesItsKey() {
        QFETCH(QString, switchName);
        QFETCH(QString, key);
        QFETCH(bool, loaded);
        // True is the telling value here, because a switch that is not loaded stays off and so
        // differs from the store.
        storeFlag(key, true);
        Screen screen;
        const QByteArray name = switchName.toLatin1();
        QAbstractButton* toggle = screen.button(name.constData());
        // Hides the widget around the switch, the same one the previous case shows. It has to come
        // before reappear(), so that the loading finds the switch hidden.
        toggle->parentWidget()->hide();
        QVERIFY(screen.exposed());
        screen.reappear();
        QCOMPARE(toggle->isChecked(), loaded);
        QVERIFY(!screen.applyEnabled());

        // Another writer changes the key; an Apply of another switch leaves it.
        storeFlag(key, false);
        // In the row "start at login" the hidden switch still shows on while its key is now off.
        // If this Apply saved it, the key would turn true again and the last check would fail.
        screen.click("switchAutoupdate");
        screen.click("buttonApply");
        QVERIFY(drainMainQueue());
        // Shows that the Apply did write, so the untouched key below is not merely the result of
        // an Apply that did nothing.
        QVERIFY(storedFlag("UDAutoUpdate"));
        QVERIFY(!storedFlag(key));
    }

    // Every Apply brings the login item into line with the stored start-at-login.
    void test_loginItemFollowsStartAtLogin_data() {
        // The item wanted at the end equals the flag after the click. With stored true and
        // itemBefore false, a click on switchExitOnClose leaves the flag true, so the item must
        // come back; a click on switchStartup would turn it false and ask for no item.
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("itemBefore");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<bool>("itemAfter");
        QTest::newRow("switched on: added") << false << false << "switchStartup" << true;
        QTest::newRow("switched off: removed") << true << true << "switchStartup" << false;
        QTest::newRow("on, item gone, another switch: added again")
            << true << false << "switchExitOnClose" << true;
        QTest::newRow("off, item there, another switch: removed")
            << false << true << "switchAutoupdate" << false;
        QTest::newRow("on and an item: kept") << true << true << "switchAutoupdate" << true;
    }
    void test_loginItemFollowsStartAtLogin() {
        QFETCH(bool, stored);
        QFETCH(bool, itemBefore);
        QFETCH(QString, clicked);
        QFETCH(bool, itemAfter);
        storeFlag("RUN_AT_STARTUP", stored);
        if (itemBefore) {
            // A null result means that no item was added, and the row would then start from the
            // wrong state.
            QVERIFY(!platform::LoginItems::add(QStringLiteral("VPN by Calvenor"),
                                               QStringLiteral("/opt/calvenor/x"))
                         .isNull());
        }
        // Confirms the starting point in both directions, so an item left by an earlier row cannot
        // pass for this row's result.
        QCOMPARE(isLoginItem(), itemBefore);
        Screen screen;
        QVERIFY(screen.exposed());
        screen.click(clicked.toLatin1().constData());
        screen.click("buttonApply");
        QCOMPARE(isLoginItem(), itemAfter);
        // Counts the files too. In the row "on and an item: kept", an Apply that added a second
        // entry beside the first would still satisfy isLoginItem(), but give 2 here.
        QCOMPARE(QDir(platform::LoginItems::autostartFolder())
                     .entryList({"*.desktop"}, QDir::Files)
                     .size(),
                 itemAfter ? 1 : 0);
    }

    // Follows one pick all the way: the click on a row posts LANGUAGE_SELECTED and leaves a change
    // pending, Apply makes it the app language, and only then does APP_RESTART go out.
    void test_pickedLanguageAppliedAndWindowRestarted() {
        // Made before the Screen, so it is already listening when the panel is built and used.
        LogCapture log;
        Screen screen;
        QVERIFY(screen.exposed());
        Recorder recorder({LanguageSelected, AppRestart});

        screen.click("buttonLanguages");
        QVERIFY(screen.languageListShown());
        // The order counts as well as the names: "Français" is at index 3, which is the row number
        // in the log line checked at the end.
        QCOMPARE(screen.languageRows(),
                 QStringList({"Deutsch", "English", "Español", "Français", "Italiano", "Russian"}));
        QVERIFY(screen.clickLanguage("Français"));
        QCOMPARE(recorder.posted().size(), 1);
        QCOMPARE(recorder.posted().first().name, LanguageSelected);
        // The entry has the language code as its key and the shown name as its value.
        QCOMPARE(recorder.posted().first().userInfo, QVariantMap({{"fr", "Français"}}));
        QVERIFY(!screen.languageListShown());
        QCOMPARE(screen.button("buttonLanguages")->text(), QStringLiteral("Français"));
        QVERIFY(screen.applyEnabled());
        QVERIFY(screen.panel->changesNeedRestart());
        // Button text and pending state have moved on, but the app language must not change before
        // Apply.
        QCOMPARE(LocalString::appLanguageCode(), QStringLiteral("en"));

        screen.click("buttonApply");
        QCOMPARE(LocalString::appLanguageCode(), QStringLiteral("fr"));
        QVERIFY(!screen.applyEnabled());
        QVERIFY(!screen.panel->changesNeedRestart());
        // The restart may come some time after the click. The wait keeps the event loop turning
        // and ends as soon as the count is 1.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(AppRestart), 1, 30000);
        QCOMPARE(recorder.posted().last().userInfo, QVariantMap());
        // The wait above stops at the first restart. Draining and counting once more catches a
        // second one that follows it.
        QVERIFY(drainMainQueue());
        QCOMPARE(recorder.count(AppRestart), 1);

        // The language list logs under its own subsystem, the panel under the shorter one. Texts
        // are compared whole, so a change of wording, spacing or level in the panel needs the same
        // change here.
        const QString table = QStringLiteral("vor.urovivarad.ira.var.uruzirez.localization");
        QVERIFY(hasLine(log, table, platform::LogLevel::Info, "Select row: 3"));
        QVERIFY(hasLine(log, table, platform::LogLevel::Default,
                        "Post NT_LANGUAGE_SELECTED with info: { languageName='Français', "
                        "languageCode='fr' }"));
        QVERIFY(hasLine(log, "vor.urovivarad.ira.var.uruzirez", platform::LogLevel::Default,
                        "-[SettingsVC clickLangauge:]: dropdownVisible: 'NO'."));
        QVERIFY(hasLine(log, "vor.urovivarad.ira.var.uruzirez", platform::LogLevel::Debug,
                        "-[SettingsVC applyChanges]"));
    }

    // English is picked while English is in use: the list reports the pick, but the panel finds no
    // difference to apply.
    void test_sameLanguageChangesNothing() {
        Screen screen;
        QVERIFY(screen.exposed());
        Recorder recorder({LanguageSelected, AppRestart});
        screen.click("buttonLanguages");
        QVERIFY(screen.clickLanguage("English"));
        QCOMPARE(recorder.count(LanguageSelected), 1);
        QVERIFY(!screen.applyEnabled());
        QVERIFY(!screen.panel->changesNeedRestart());

        // A changed switch makes Apply available, so the saving runs with a language picked but
        // not changed. The flag must be stored and no restart asked for.
        screen.click("switchExitOnClose");
        screen.click("buttonApply");
        QVERIFY(drainMainQueue());
        QCOMPARE(recorder.count(AppRestart), 0);
        QVERIFY(storedFlag("EXIT_ON_CLOSE"));
    }

    // The list reports changes of its selected row only.
    void test_stillSelectedRowPostsNothing() {
        // The count is followed over three clicks: Deutsch gives 1, Deutsch again still 1,
        // Italiano 2.
        Screen screen;
        QVERIFY(screen.exposed());
        Recorder recorder({LanguageSelected});
        screen.click("buttonLanguages");
        QVERIFY(screen.clickLanguage("Deutsch"));
        screen.click("buttonLanguages");
        QVERIFY(screen.clickLanguage("Deutsch"));
        QCOMPARE(recorder.count(LanguageSelected), 1);
        // Still open: the click changed nothing.
        QVERIFY(screen.languageListShown());
        QVERIFY(screen.clickLanguage("Italiano"));
        QCOMPARE(recorder.count(LanguageSelected), 2);
        QCOMPARE(screen.button("buttonLanguages")->text(), QStringLiteral("Italiano"));

        // A new appearance deselects the rows, and that posts nothing.
        screen.reappear();
        // Clearing the selection is a change of it too, and must not be taken for a pick. The text
        // returns to English because neither pick was applied.
        QCOMPARE(recorder.count(LanguageSelected), 2);
        QCOMPARE(screen.button("buttonLanguages")->text(), QStringLiteral("English"));
    }

    // Moving through the list and picking from it are separate: arrows and letters change the
    // current row, and only Return reports a language.
    void test_keyboardWalksThenPicks() {
        Screen screen;
        QVERIFY(screen.exposed());
        Recorder recorder({LanguageSelected});
        QAbstractButton* dropDown = screen.button("buttonLanguages");
        dropDown->setFocus(Qt::TabFocusReason);
        QTest::keyClick(dropDown, Qt::Key_Space);
        QVERIFY(screen.languageListShown());
        QAbstractItemView* list = screen.languageTableView();
        // Focus follows the window's activation, which the display sends when
        // it gets to it.
        QTRY_VERIFY_WITH_TIMEOUT(list->hasFocus(), 30000);
        // The keyboard starts on the language shown ("English", row 1).
        QCOMPARE(list->currentIndex().row(), 1);
        // Two steps down from "English" in row 1 pass "Español" in row 2 and reach "Français" in
        // row 3, without a notification on the way.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(recorder.count(LanguageSelected), 0);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(recorder.count(LanguageSelected), 1);
        QCOMPARE(recorder.posted().first().userInfo, QVariantMap({{"fr", "Français"}}));
        QVERIFY(!screen.languageListShown());

        // Typing jumps, Escape closes without a pick.
        QTest::keyClick(dropDown, Qt::Key_Space);
        // "Italiano" is the only row that begins with this letter, so the jump has a single
        // possible target.
        QTest::keyClick(list, Qt::Key_I);
        QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("Italiano"));
        QTest::keyClick(list, Qt::Key_Escape);
        QVERIFY(!screen.languageListShown());
        QTRY_VERIFY_WITH_TIMEOUT(dropDown->hasFocus(), 30000);
        // Still the one pick made with Return. Escape drops the walk to "Italiano" but keeps the
        // pending "Français" on the button.
        QCOMPARE(recorder.count(LanguageSelected), 1);
        QCOMPARE(dropDown->text(), QStringLiteral("Français"));
    }

    // Closes the list in two ways without choosing a row; neither may count as a pick.
    void test_pressElsewhereClosesTheList() {
        Screen screen;
        QVERIFY(screen.exposed());
        Recorder recorder({LanguageSelected});
        screen.click("buttonLanguages");
        QVERIFY(screen.languageListShown());
        QTest::mouseClick(screen.child("labelTitle"), Qt::LeftButton);
        QVERIFY(!screen.languageListShown());
        // The button itself toggles.
        screen.click("buttonLanguages");
        // A press on the button is also a press outside the list. If that closed the list and the
        // click then toggled it, the list would be open again after this line.
        screen.click("buttonLanguages");
        QVERIFY(!screen.languageListShown());
        QCOMPARE(recorder.count(LanguageSelected), 0);
    }

    void test_overlayWhileLoading() {
        Screen screen;
        QVERIFY(screen.exposed());
        QWidget* overlay = screen.child("overlayView");
        QAbstractButton* toggle = screen.button("switchExitOnClose");

        screen.panel->startLoading();
        QTRY_VERIFY_WITH_TIMEOUT(overlay->isVisible(), 30000);
        // The overlay is what a click on a switch reaches, and it takes the click.
        const QPoint at = toggle->mapTo(screen.panel, toggle->rect().center());
        // childAt() gives the innermost visible widget at the point, which may be the overlay or
        // something lying on it, so both are accepted.
        QWidget* under = screen.panel->childAt(at);
        QVERIFY(under == overlay || overlay->isAncestorOf(under));
        // The test click goes to the widget it is given, without a search for what lies on top.
        // That is why the widget found above is used, with the point converted to its coordinates.
        QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFrom(screen.panel, at));
        QVERIFY(!toggle->isChecked());
        platform::NotificationCenter::defaultCenter()->post(
            QStringLiteral("NOTIFICATION_LOADING_END"));
        QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible(), 30000);

        // Off screen the panel does not follow the main panel's loading.
        screen.panel->startLoading();
        // Lets the start of the loading take effect before the panel is hidden, so that the end
        // notice is the only thing the panel can miss.
        QVERIFY(drainMainQueue());
        screen.panel->hide();
        platform::NotificationCenter::defaultCenter()->post(
            QStringLiteral("NOTIFICATION_LOADING_END"));
        QVERIFY(drainMainQueue());
        // A child of a hidden panel is never visible, so isVisible() would say nothing here.
        // isHidden() reads the overlay's own state, which must still be shown.
        QVERIFY(!overlay->isHidden());
    }

    void test_everyControlIsNamed() {
        Screen screen;
        QVERIFY(screen.exposed());
        // Opens the list so that it is visible and gets checked along with the buttons.
        screen.click("buttonLanguages");
        QStringList unnamed;
        for (QWidget* widget : screen.panel->findChildren<QWidget*>()) {
            const bool control =
                qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractItemView*>(widget);
            // Controls out of sight are passed over, such as the switches the form keeps hidden.
            if (!control || !widget->isVisible()) {
                continue;
            }
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
            // A missing interface and a name of nothing but spaces count the same as no name.
            if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty()) {
                unnamed << widget->objectName();
            }
        }
        QCOMPARE(unnamed, QStringList());
        QCOMPARE(screen.button("switchStartup")->accessibleName(),
                 LocalString::forKey("settings_run_at_startup"));
    }

    // Each language at the window's size, with the list closed and open: no text
    // cut, nothing squeezed.
    void test_looksWholeInEveryLanguage_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("locale");
        QTest::newRow("en") << "en" << QByteArray("en_US.UTF-8");
        QTest::newRow("de") << "de" << QByteArray("de_DE.UTF-8");
        QTest::newRow("fr") << "fr" << QByteArray("fr_FR.UTF-8");
        QTest::newRow("es") << "es" << QByteArray("es_ES.UTF-8");
        QTest::newRow("it") << "it" << QByteArray("it_IT.UTF-8");
        QTest::newRow("ru") << "ru" << QByteArray("ru_RU.UTF-8");
    }
    void test_looksWholeInEveryLanguage() {
        QFETCH(QString, code);
        QFETCH(QByteArray, locale);
        // Both the locale and the app language are set before the Screen is made, so the panel is
        // built with its texts in that language.
        qputenv("LANG", locale);
        LocalString::setAppLanguageCode(code);
        storeFlag("RUN_AT_STARTUP", true);
        Screen screen;
        QVERIFY(screen.exposed());
        QCOMPARE(screen.panel->size(), WindowSize);
        QCOMPARE(screen.button("buttonApply")->text(), LocalString::forKey("Apply"));

        QStringList cut;
        QWidget* content = screen.child("contentView");
        // In a window of fixed size a layout that needs more room squeezes its widgets, even where
        // no single text is cut. Either direction is enough to report it.
        if (content->layout()->minimumSize().height() > WindowSize.height() ||
            content->layout()->minimumSize().width() > WindowSize.width()) {
            cut << QStringLiteral("the layout needs %1 x %2")
                       .arg(content->layout()->minimumSize().width())
                       .arg(content->layout()->minimumSize().height());
        }
        for (QLabel* label : screen.panel->findChildren<QLabel*>()) {
            // Measures the text as one line against the width left inside the label's margins.
            if (label->isVisible() && label->fontMetrics().horizontalAdvance(label->text()) >
                                          label->contentsRect().width()) {
                cut << label->objectName() + ": " + label->text();
            }
        }
        for (QPushButton* button : screen.panel->findChildren<QPushButton*>()) {
            // The size hint includes the room the style wants around the text, so a button counts
            // as cut before its letters are.
            if (button->isVisible() && button->sizeHint().width() > button->width()) {
                cut << button->objectName() + ": " + button->text();
            }
        }
        QCOMPARE(cut, QStringList());
        ScreenShots::save(screen.window.get(), "settings-" + code);

        screen.click("buttonLanguages");
        QVERIFY(screen.languageListShown());
        QAbstractItemView* list = screen.languageTableView();
        // Every row in sight, none cut.
        QVERIFY(list->viewport()->rect().contains(
            list->visualRect(list->model()->index(list->model()->rowCount() - 1, 0))));
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            // Measures the text as the menu shows it, not the raw name, and adds 24 pixels. A text
            // 100 pixels wide thus needs a row of at least 124.
            QVERIFY2(list->fontMetrics().horizontalAdvance(
                         DropDownButton::menuText(index.data().toString())) +
                             24 <=
                         list->visualRect(index).width(),
                     qPrintable(index.data().toString()));
        }
        ScreenShots::save(screen.window.get(), "settings-" + code + "-languages");

        // A pick pending: Apply lit.
        QVERIFY(screen.clickLanguage(screen.languageRows().last()));
        // If the last row is the language already in use, picking it leaves Apply off. The switch
        // gives a change to apply in each run.
        screen.click("switchExitOnClose");
        QVERIFY(screen.applyEnabled());
        ScreenShots::save(screen.window.get(), "settings-" + code + "-changed");
        // The environment belongs to the process and would carry this row's locale into whatever
        // runs next.
        qputenv("LANG", "en_US.UTF-8");
    }

private:
    // Belongs to the test object and removes its folder when destroyed, so the folder given to
    // useOwnFolders() lasts through all the cases.
    QTemporaryDir m_folders;
};

// Supplies main() with an application object and runs the class. The moc include after it is
// needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestSettingsPanel)
#include "tst_SettingsPanel.moc"
