/*
 * Shows alerts, presses their buttons or keys and checks the responses they give. Alerts started
 * with beginModal() are made on the heap and delete themselves once answered, so tests follow them
 * through a QPointer. Those run with runModal() sit on the stack, and a zero timer queued
 * beforehand answers them, because the call blocks until then. Buttons without a tag answer 1000,
 * 1001 and so on in the order they were added.
 */
#include "Alert.h"
#include "ScreenShots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using platform::Alert;

namespace {

// The tags pair with the titles by index and may be fewer.
struct Spec {
    QStringList titles;
    QList<int> tags; // -1: no tag
};

// The caller has to show and answer the alert, since answering is what makes it delete itself.
Alert* makeAlert(const Spec& spec) {
    auto* alert = new Alert;
    alert->setMessageText(QStringLiteral("Connection Error"));
    alert->setInformativeText(
        QStringLiteral("It seems that your connection to our server is lost."));
    for (int i = 0; i < spec.titles.size(); ++i) {
        // value() returns -1 past the end of the list, so an empty tag list leaves the buttons
        // untagged.
        alert->addButton(spec.titles[i], spec.tags.value(i, -1));
    }
    return alert;
}

// Shows the alert without waiting and returns its response to a press of button `index`.
int responseToPress(const Spec& spec, int index) {
    // Each failure has its own number: -2 the alert went without calling back, -3 its window was
    // never shown, -4 it was not deleted in time. None of them equals a response the tests expect,
    // so a failed comparison tells which step went wrong.
    int response = -2;
    Alert* alert = makeAlert(spec);
    QPointer<Alert> guard(alert);
    alert->beginModal([&response](int r) { response = r; });
    if (!QTest::qWaitForWindowExposed(alert->box(), 30000)) {
        return -3;
    }
    // The index follows the order in which the buttons were added.
    alert->buttons().at(index)->click();
    // It deletes itself once answered.
    return QTest::qWaitFor([&guard] { return guard.isNull(); }, 10000) ? response : -4;
}

} // namespace

class TestAlert : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareScreenTest(); }

    void test_buttonsInOrderAndTheirResponses_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<int>>("tags");
        QTest::addColumn<QList<int>>("responses");
        QTest::newRow("one button") << QStringList{"OK"} << QList<int>{} << QList<int>{1000};
        QTest::newRow("retry and cancel")
            << QStringList{"Retry", "Cancel"} << QList<int>{} << QList<int>{1000, 1001};
        QTest::newRow("four options by tag") << QStringList{"Continue", "Retry", "Restart", "Quit"}
                                             << QList<int>{0, 1, 2, 3} << QList<int>{0, 1, 2, 3};
        // Tags start at 2, so this row shows that the response is the tag and not the button's
        // position.
        QTest::newRow("only later options")
            << QStringList{"Restart", "Quit"} << QList<int>{2, 3} << QList<int>{2, 3};
        QTest::newRow("titles with ampersands")
            << QStringList{"Save & Quit", "&Cancel"} << QList<int>{} << QList<int>{1000, 1001};
    }
    void test_buttonsInOrderAndTheirResponses() {
        QFETCH(QStringList, titles);
        QFETCH(QList<int>, tags);
        QFETCH(QList<int>, responses);
        const Spec spec{titles, tags};

        // This first alert is for checking the layout. An alert can be answered just once, so the
        // loop at the end builds a new one for each button.
        Alert* alert = makeAlert(spec);
        // No callback is given: the alert has to cope with a press that nobody listens for.
        alert->beginModal(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(alert->box(), 30000));
        const QList<QAbstractButton*> buttons = alert->buttons();
        QCOMPARE(buttons.size(), titles.size());
        // Starts at -1 so that a first button at x = 0 still passes.
        int previousX = -1;
        for (int i = 0; i < buttons.size(); ++i) {
            // Shown as written: "&" is no mnemonic.
            QCOMPARE(buttons[i]->text(), platform::literalMnemonicText(titles[i]));
            // Mapped to the box, because a button's own position is relative to its direct parent.
            const int x = buttons[i]->mapTo(alert->box(), QPoint(0, 0)).x();
            QVERIFY2(x > previousX, "buttons are not left to right in the order given");
            previousX = x;
        }
        // The first button added is the default one, which the Return key presses in test_keys.
        QVERIFY(alert->box()->defaultButton() == buttons.first());
        if (titles.size() == 4) {
            ScreenShots::save(alert->box(), "alert-four-options");
        }
        buttons.last()->click();

        for (int i = 0; i < titles.size(); ++i) {
            QCOMPARE(responseToPress(spec, i), responses[i]);
        }
    }

    void test_textsArePlain() {
        const QString title = "<b>Sweden</b> & <i>Norway</i>";
        const QString message = "<a href=\"http://example.org\">click</a><br>second line\nthird";
        Alert alert;
        alert.setMessageText(title);
        alert.setInformativeText(message);
        alert.addButton("<b>OK</b>");
        QString titleShown, messageShown;
        // Starts as AutoText so that a label that is not found fails the PlainText comparison
        // below.
        Qt::TextFormat titleFormat = Qt::AutoText, messageFormat = Qt::AutoText;
        // Queued first because runModal() blocks. The lambda just records values and the
        // comparisons follow later: a failing QCOMPARE in here would leave the lambda early,
        // before the click that ends the alert.
        QTimer::singleShot(0, [&] {
            (void)QTest::qWaitForWindowExposed(alert.box(), 30000);
            // The label is found by the object name QMessageBox gives it internally. If Qt renames
            // it, the texts stay empty and the comparisons fail.
            if (auto* label = alert.box()->findChild<QLabel*>("qt_msgbox_label")) {
                titleShown = label->text();
                titleFormat = label->textFormat();
            }
            if (auto* label = alert.box()->findChild<QLabel*>("qt_msgbox_informativelabel")) {
                messageShown = label->text();
                messageFormat = label->textFormat();
            }
            ScreenShots::save(alert.box(), "alert-plain-text");
            alert.buttons().first()->click();
        });
        QCOMPARE(alert.runModal(), 1000);
        QCOMPARE(titleFormat, Qt::PlainText);
        QCOMPARE(messageFormat, Qt::PlainText);
        QCOMPARE(titleShown, title);
        QCOMPARE(messageShown, message);
        QCOMPARE(alert.box()->buttons().first()->text(), QStringLiteral("<b>OK</b>"));
    }

    void test_runModalWaitsForTheButton() {
        Alert alert;
        alert.setMessageText("Error");
        alert.setInformativeText("installing_vpn_configuration_failed");
        alert.addButton("Retry");
        alert.addButton("Cancel");
        bool pressed = false;
        Alert* shown = nullptr;
        // Runs only inside the event loop of runModal(). If that call returned without waiting,
        // pressed would still be false afterwards.
        QTimer::singleShot(0, [&] {
            shown = Alert::current();
            pressed = true;
            alert.buttons().at(1)->click();
        });
        QCOMPARE(alert.runModal(), 1001);
        QVERIFY(pressed);
        // The running alert was current while shown, and the next line checks that it is so no
        // longer after the answer.
        QVERIFY(shown == &alert);
        QVERIFY(Alert::current() == nullptr);
    }

    void test_keys_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("cancelResponse"); // -1: none set
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("response"); // -1: the alert stays
        QTest::newRow("return presses the first")
            << QStringList{"Retry", "Cancel"} << -1 << int(Qt::Key_Return) << 1000;
        // No cancel response is set here, so Escape finds the button by its title.
        QTest::newRow("escape presses Cancel")
            << QStringList{"Retry", "Cancel"} << -1 << int(Qt::Key_Escape) << 1001;
        // The set response picks the button: 1000 belongs to "Continue", so Escape presses that
        // one although it is the first and not titled Cancel.
        QTest::newRow("escape presses the cancel response")
            << QStringList{"Continue", "Quit"} << 1000 << int(Qt::Key_Escape) << 1000;
        QTest::newRow("escape presses the only button")
            << QStringList{"OK"} << -1 << int(Qt::Key_Escape) << 1000;
        // Four buttons, none titled Cancel and no cancel response: Escape has nothing to press,
        // and the alert stays.
        QTest::newRow("escape without a cancel button does nothing")
            << QStringList{"Continue", "Retry", "Restart", "Quit"} << -1 << int(Qt::Key_Escape)
            << -1;
    }
    void test_keys() {
        QFETCH(QStringList, titles);
        QFETCH(int, cancelResponse);
        QFETCH(int, key);
        QFETCH(int, response);
        auto* alert = new Alert;
        for (const QString& title : titles) {
            alert->addButton(title);
        }
        if (cancelResponse >= 0) {
            alert->setCancelResponse(cancelResponse);
        }
        QPointer<Alert> guard(alert);
        int answer = -1;
        alert->beginModal([&answer](int r) { answer = r; });
        QVERIFY(QTest::qWaitForWindowExposed(alert->box(), 30000));
        QTest::keyClick(alert->box(), Qt::Key(key));
        if (response >= 0) {
            // The alert is deleted through the event loop, so its end has to be awaited.
            QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 10000);
            QCOMPARE(answer, response);
            return;
        }
        // Neither a key nor the window's close leaves it without an answer.
        alert->box()->close();
        // Lets pending events run, so that an alert about to close would have done so before the
        // check.
        QCoreApplication::processEvents();
        QVERIFY(guard && alert->box()->isVisible());
        QCOMPARE(answer, -1);
        alert->buttons().last()->click();
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 10000);
        // The last button answers by position: with four titles, 1000 + 4 - 1 = 1003.
        QCOMPARE(answer, 1000 + titles.size() - 1);
    }

    void test_goesWithItsWindowUnanswered() {
        auto* window = new QWidget;
        window->resize(300, 200);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
        auto* alert = new Alert(window);
        alert->addButton("Retry");
        alert->addButton("Cancel");
        QPointer<Alert> guard(alert);
        bool answered = false;
        alert->beginModal([&answered](int) { answered = true; });
        QVERIFY(QTest::qWaitForWindowExposed(alert->box(), 30000));
        QVERIFY(Alert::current() == alert);
        // The alert is a dialog of this window and goes with it, without an answer having been
        // given.
        delete window;
        // No answer, no alert left behind that names a box that is gone.
        QVERIFY(Alert::current() == nullptr);
        // Alert::current() has to be cleared at once, while the alert object itself may take a
        // turn of the event loop to go.
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 10000);
        QVERIFY(!answered);
        // A modal widget left behind would keep blocking input to the program's other windows.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
};

QTEST_MAIN(TestAlert)
#include "tst_Alert.moc"
