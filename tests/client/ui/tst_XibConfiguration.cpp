/*
 * Checks the attributes that XibConfiguration puts on widgets: text keys, localisation,
 * underlining, colours and the blocking of mouse events. One table covers a loaded form, each row
 * naming a widget, an aspect and the expected value, and aspectOf reads that aspect back as a
 * QVariant so that a single comparison serves texts, flags and colours. Other tests call the
 * setters directly on labels, buttons and text fields, and repeat calls to show what a second one
 * may change. The blocking tests click a real window and count the releases that climb to the
 * parent.
 */
#include "FormLoader.h"
#include "NamedColor.h"
#include "ScreenShots.h"
#include "ui_AttributesForm.h"
#include "XibConfiguration.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <QVBoxLayout>

using platform::NamedColor;

namespace {

// The aspect has to suit the widget: "text" takes anything that is neither a button nor a label
// for a QLineEdit, and "plainText" expects a QLabel. An unknown aspect gives an invalid QVariant,
// which equals none of the expected values, so a misspelt row fails.
QVariant aspectOf(QWidget* widget, const QString& aspect) {
    if (aspect == "text") {
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            return button->text();
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            return label->text();
        }
        return qobject_cast<QLineEdit*>(widget)->text();
    }
    if (aspect == "underline") {
        return widget->font().underline();
    }
    if (aspect == "plainText") {
        return qobject_cast<QLabel*>(widget)->textFormat() == Qt::PlainText;
    }
    if (aspect == "titleColour") {
        return XibConfiguration::titledUIColor(qobject_cast<QAbstractButton*>(widget));
    }
    if (aspect == "background") {
        return XibConfiguration::backgroundUIColor(widget);
    }
    if (aspect == "blockEvents") {
        return XibConfiguration::blockEvents(widget);
    }
    return QVariant();
}

// Counts the mouse-up events that reach it.
class ReleaseCounter : public QWidget {
public:
    int releases = 0;

protected:
    // QWidget would ignore the press and pass it on to its own parent; accepting it ends its way
    // here.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    // A release on a child gets here only when the child ignores it, because Qt then offers it to
    // the parent.
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

} // namespace

class TestXibConfiguration : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareScreenTest(); }

    void test_formAttributes_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("aspect");
        QTest::addColumn<QVariant>("expected");
        // A default QColor is invalid and so differs from every real colour, black included. Rows
        // use it to say that no background was set.
        const QColor none;
        QTest::newRow("textKey on a label") << "keyLabel"
                                            << "text" << QVariant("VPN by Calvenor is ready");
        QTest::newRow("localized label") << "localizedLabel"
                                         << "text" << QVariant("VPN by Calvenor");
        // The placeholder has to survive as typed, since only a YES replaces it with the
        // application's name.
        QTest::newRow("localized NO changes nothing") << "notLocalizedLabel"
                                                      << "text" << QVariant("<app_name>");
        QTest::newRow("underlined label") << "underlinedLabel"
                                          << "underline" << QVariant(true);
        QTest::newRow("label without underline") << "keyLabel"
                                                 << "underline" << QVariant(false);
        QTest::newRow("localized, then underlined: text") << "localizedUnderlinedLabel"
                                                          << "text" << QVariant("VPN by Calvenor");
        QTest::newRow("localized, then underlined: underline") << "localizedUnderlinedLabel"
                                                               << "underline" << QVariant(true);
        // This row and the next belong together: a label that leaves the format to Qt is switched
        // to plain text, so markup in it is not interpreted, while one that asks for rich text
        // keeps it.
        QTest::newRow("automatic label becomes plain") << "markupLabel"
                                                       << "plainText" << QVariant(true);
        QTest::newRow("rich text asked for stays") << "richLabel"
                                                   << "plainText" << QVariant(false);
        QTest::newRow("textKey on a cell class") << "cellLabel"
                                                 << "text" << QVariant("Connect");
        // Qt takes a single & in a button's text as the mark of a keyboard mnemonic. The text is
        // therefore stored with a doubled &&, which is drawn as one.
        QTest::newRow("textKey on a button, & shown as it is")
            << "keyButton"
            << "text" << QVariant("Terms && Conditions");
        QTest::newRow("localized button") << "localizedButton"
                                          << "text" << QVariant("Quit VPN by Calvenor");
        QTest::newRow("title colour") << "colouredButton"
                                      << "titleColour" << QVariant(QColor(255, 0, 0));
        // The expected colour is looked up by the same name, so the row holds whatever value that
        // name has.
        QTest::newRow("title colour by name")
            << "namedColourButton"
            << "titleColour" << QVariant(NamedColor::named("Accent"));
        QTest::newRow("underlined button") << "underlinedButton"
                                           << "underline" << QVariant(true);
        QTest::newRow("underline NO") << "notUnderlinedButton"
                                      << "underline" << QVariant(false);
        QTest::newRow("button without a background keeps none") << "plainButton"
                                                                << "background" << QVariant(none);
        QTest::newRow("button with a background") << "filledButton"
                                                  << "background" << QVariant(QColor(0, 255, 0));
        QTest::newRow("view colour") << "colouredView"
                                     << "background" << QVariant(QColor(0, 0, 255));
        QTest::newRow("view colour by name")
            << "namedColourView"
            << "background" << QVariant(NamedColor::named("Background2"));
        // Comparing QColor values includes alpha, so losing the 0x80 would fail this row even with
        // the right red, green and blue.
        QTest::newRow("view colour with alpha")
            << "hexColourView"
            << "background" << QVariant(QColor(0x11, 0x22, 0x33, 0x80));
        QTest::newRow("the form itself")
            << "AttributesForm"
            << "background" << QVariant(NamedColor::named("Background"));
        QTest::newRow("view without the attribute") << "plainView"
                                                    << "background" << QVariant(none);
        QTest::newRow("blockEvents YES") << "blockingView"
                                         << "blockEvents" << QVariant(true);
        QTest::newRow("blockEvents NO") << "notBlockingView"
                                        << "blockEvents" << QVariant(false);
        // Never set and set to NO have to read the same.
        QTest::newRow("blockEvents never set") << "plainView"
                                               << "blockEvents" << QVariant(false);
        QTest::newRow("textKey on a text field") << "keyEdit"
                                                 << "text" << QVariant("Search");
        QTest::newRow("underlined text field") << "underlinedEdit"
                                               << "underline" << QVariant(true);
    }
    void test_formAttributes() {
        QFETCH(QString, object);
        QFETCH(QString, aspect);
        QFETCH(QVariant, expected);
        // The form is built again for every row, so no row can see changes made by another.
        QWidget form;
        Ui::AttributesForm ui;
        loadForm(ui, &form);
        // findChild looks only below the form, so the row about the form itself has to be matched
        // by its object name.
        QWidget* widget = object == form.objectName() ? &form : form.findChild<QWidget*>(object);
        QVERIFY2(widget, qPrintable(object));
        QCOMPARE(aspectOf(widget, aspect), expected);
    }

    void test_formLooksRight() {
        QWidget form;
        Ui::AttributesForm ui;
        loadForm(ui, &form);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form, 30000));
        ScreenShots::save(&form, "attributes-form");
    }

    // Attributes act once: a second pass and later texts leave code's changes alone.
    void test_actsOnce() {
        QWidget form;
        Ui::AttributesForm ui;
        loadForm(ui, &form);
        // loadForm has already applied the attributes, so these texts overwrite their results.
        // Putting the placeholder back is the strict case: an attribute still in force would
        // replace it again in the second pass.
        ui.keyLabel->setText("Germany");
        ui.localizedButton->setText("<app_name>");
        XibConfiguration::applyAttributes(&form);
        QCOMPARE(ui.keyLabel->text(), QStringLiteral("Germany"));
        QCOMPARE(ui.localizedButton->text(), QStringLiteral("<app_name>"));
        // A text set later by code shows as it is.
        ui.markupLabel->setText("<i>Norway</i>");
        // The plain format set during loading outlasts the new text, so the tags are shown as
        // characters and not read as italics.
        QCOMPARE(ui.markupLabel->textFormat(), Qt::PlainText);
    }

    // A step is a list of calls, separated by commas and made in order, each written as
    // name:value. "underline:YES,underline:NO" makes two calls and expects the line to stay: NO
    // leaves things as they are and takes nothing back.
    void test_setters_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("underlined");
        QTest::newRow("missing key shows the key") << "textKey:no_such_key"
                                                   << "no_such_key" << false;
        QTest::newRow("localized NO") << "localized:NO"
                                      << "<app_name>" << false;
        QTest::newRow("localized YES") << "localized:YES"
                                       << "VPN by Calvenor" << false;
        QTest::newRow("underline NO does not undo YES") << "underline:YES,underline:NO"
                                                        << "<app_name>" << true;
        QTest::newRow("localized NO does not undo YES") << "localized:YES,localized:NO"
                                                        << "VPN by Calvenor" << false;
    }
    void test_setters() {
        QFETCH(QString, step);
        QFETCH(QString, text);
        QFETCH(bool, underlined);
        // The same steps run on three kinds of widget, because each keeps its text in a different
        // class. All start from the same placeholder, so one expected text serves them all.
        for (QWidget* field :
             QList<QWidget*>{new QLabel("<app_name>"), new QPushButton("<app_name>"),
                             new QLineEdit("<app_name>")}) {
            // The widget has no parent; this deletes it at the end of its round, also when a
            // failing comparison leaves the function early.
            QScopedPointer<QWidget> owner(field);
            for (const QString& one : step.split(',')) {
                const QString name = one.section(':', 0, 0);
                // Takes everything after the first colon, so a value may contain colons itself.
                // "textKey:no_such_key" splits into "textKey" and "no_such_key".
                const QString value = one.section(':', 1);
                if (name == "textKey") {
                    XibConfiguration::setTextKey(field, value);
                } else if (name == "localized") {
                    XibConfiguration::setLocalized(field, value == "YES");
                } else {
                    // Reached for every name other than the two above, so a new kind of step needs
                    // its own branch.
                    XibConfiguration::setUnderline(field, value == "YES");
                }
            }
            // Undoes the doubling of & that button texts need, so that the expected text can be
            // written as the user sees it.
            QCOMPARE(aspectOf(field, "text").toString().replace("&&", "&"), text);
            QCOMPARE(field->font().underline(), underlined);
        }
    }

    void test_backgroundSetters() {
        QWidget view;
        XibConfiguration::setBackgroundUIColor(&view, QColor());
        QVERIFY(!view.autoFillBackground()); // no colour on a plain view: unchanged
        XibConfiguration::setBackgroundUIColor(&view, Qt::red);
        QVERIFY(view.autoFillBackground());
        QCOMPARE(XibConfiguration::backgroundUIColor(&view), QColor(Qt::red));
        // The same call that did nothing on the untouched view now has a colour to remove, and
        // must remove it.
        XibConfiguration::setBackgroundUIColor(&view, QColor());
        QVERIFY(!XibConfiguration::backgroundUIColor(&view).isValid());

        QPushButton button("Connect");
        // The snapshot shows that a button's background is not set through its palette, unlike the
        // plain view above, whose autoFillBackground is switched on.
        const QPalette before = button.palette();
        XibConfiguration::setBackgroundUIColor(&button, Qt::red);
        QVERIFY(!button.autoFillBackground());
        QCOMPARE(button.palette(), before);
        // The new button is a child of the first one and is destroyed with it. One that was never
        // given a title colour reports an invalid colour.
        QVERIFY(!XibConfiguration::titledUIColor(new QPushButton(&button)).isValid());
    }

    // A mouse-up on a view that blocks events reaches no view above it.
    void test_blockEvents_data() {
        QTest::addColumn<int>("flag"); // -1: never set
        QTest::addColumn<QString>("child");
        QTest::addColumn<int>("parentReleases");
        QTest::addColumn<int>("buttonClicks");
        // A plain view ignores the release, so the parent counts 1 unless blocking stops it. A
        // button accepts its own release and the parent counts 0 either way; there the clicks
        // column matters, showing that blocking does not disable the button.
        QTest::newRow("never set") << -1 << "view" << 1 << 0;
        QTest::newRow("YES") << 1 << "view" << 0 << 0;
        QTest::newRow("YES, then NO") << 0 << "view" << 1 << 0;
        QTest::newRow("YES on a button: it still clicks") << 1 << "button" << 0 << 1;
        QTest::newRow("never set on a button") << -1 << "button" << 0 << 1;
    }
    void test_blockEvents() {
        QFETCH(int, flag);
        QFETCH(QString, child);
        QFETCH(int, parentReleases);
        QFETCH(int, buttonClicks);
        ReleaseCounter parent;
        parent.resize(300, 200);
        auto* layout = new QVBoxLayout(&parent);
        QWidget* target =
            child == "button" ? static_cast<QWidget*>(new QPushButton("Connect")) : new QWidget;
        // An empty QWidget has no size hint, so the minimum makes sure there is an area to hit.
        target->setMinimumSize(120, 60);
        layout->addWidget(target);
        int clicks = 0;
        if (auto* button = qobject_cast<QPushButton*>(target)) {
            connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
        }
        if (flag >= 0) {
            // Row 0 switches blocking on and then off, and expects it to be lifted, unlike
            // underline and localized, where NO undoes nothing. Row 1 sets YES twice, and -1 skips
            // both calls.
            XibConfiguration::setBlockEvents(target, true);
            XibConfiguration::setBlockEvents(target, flag == 1);
        }
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent, 30000));
        const QPoint at = target->mapTo(&parent, target->rect().center());
        // Sent to the native window, which exists only after show, so that Qt finds the child
        // under the pointer and passes on an ignored release as it does for a real click.
        QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QCOMPARE(parent.releases, parentReleases);
        QCOMPARE(clicks, buttonClicks);
    }
};

QTEST_MAIN(TestXibConfiguration)
#include "tst_XibConfiguration.moc"
