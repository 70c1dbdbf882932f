/*
 * Checks what the text cells draw and which mouse events a blocking box holds back. For drawing, a
 * Stage shows the cell at a fixed size, inkOf() finds the rows and columns that hold text, and the
 * test compares them with the geometry the cell reports. Colour, plain text and font fitting are
 * asked of the classes directly, without a window. The mouse test sends its clicks to the window,
 * so that Qt itself chooses the receiver.
 */
#include "AutosizeFontTextFieldCell.h"
#include "BlockMouseEventBox.h"
#include "ScreenShots.h"
#include "TextFieldCell.h"

#include <QFontMetricsF>
#include <QPushButton>
#include <QtTest>
#include <QVBoxLayout>

namespace {

// The rows and columns where the widget drew text (pixels far from its background).
struct Ink {
    // The edges are inclusive pixel positions. The first text pixel sets all four, so a negative
    // top alone means that nothing was drawn.
    int top = -1, bottom = -1, left = -1, right = -1;
    bool isEmpty() const { return top < 0; }
    // Divides by 2.0 to keep the half pixel: rows 40 to 59 give 49.5.
    double middle() const { return (top + bottom) / 2.0; }
};

Ink inkOf(QWidget* widget) {
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The top left pixel stands for the background, so the text must not reach that corner.
    const QRgb background = image.pixel(0, 0);
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Works on grey values and ignores small differences such as the faint edges of
            // smoothed letters. On a background of 240, a pixel of 181 is skipped and one of 180
            // counts.
            if (qAbs(qGray(p) - qGray(background)) < 60) {
                continue;
            }
            if (ink.top < 0) {
                ink.top = y;
            }
            // Rows are scanned downwards, so the last hit is the bottom. Left and right can move
            // with any row and need a minimum and a maximum.
            ink.bottom = y;
            // The starting -1 has to be replaced first, or qMin would keep it for good.
            ink.left = ink.left < 0 ? x : qMin(ink.left, x);
            ink.right = qMax(ink.right, x);
        }
    }
    return ink;
}

// A window holding one widget of the given size.
struct Stage {
    QWidget window;
    explicit Stage(QWidget* widget, const QSize& size) {
        // The window becomes the owner and deletes the widget, so pass one made with new. This has
        // to come before show(), because a child added to a visible window stays hidden until it
        // is shown itself.
        widget->setParent(&window);
        widget->setGeometry(QRect(QPoint(0, 0), size));
        window.resize(size);
        window.setAutoFillBackground(true);
        window.show();
    }
};

} // namespace

class TestCells : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareScreenTest(); }

    void test_textFieldCellCentres_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("margin");
        // False marks text that is too tall for its cell and starts at the top instead.
        QTest::addColumn<bool>("centred");
        QTest::newRow("one line in a tall cell")
            << "Germany" << false << QSize(300, 100) << 0 << true;
        QTest::newRow("one line with a margin")
            << "Germany" << false << QSize(300, 100) << 6 << true;
        QTest::newRow("three lines") << "one\ntwo\nthree" << false << QSize(300, 120) << 0 << true;
        QTest::newRow("wrapped text") << "The quick brown fox jumps over the lazy dog again" << true
                                      << QSize(120, 160) << 0 << true;
        QTest::newRow("taller than the cell")
            << "one\ntwo\nthree\nfour\nfive\nsix\nseven" << false << QSize(300, 40) << 0 << false;
        QTest::newRow("wrapped, taller than the cell")
            << "The quick brown fox jumps over the lazy dog again and again and again" << true
            << QSize(90, 40) << 0 << false;
    }
    void test_textFieldCellCentres() {
        QFETCH(QString, text);
        QFETCH(bool, wrap);
        QFETCH(QSize, size);
        QFETCH(int, margin);
        QFETCH(bool, centred);
        auto* cell = new TextFieldCell(text);
        cell->setWordWrap(wrap);
        cell->setMargin(margin);
        Stage stage(cell, size);
        QVERIFY(QTest::qWaitForWindowExposed(&stage.window, 30000));

        const QRect bounds = cell->rect();
        // The area left for text: a margin of 6 turns 300 x 100 into 288 x 88.
        const QRect inner = bounds.adjusted(margin, margin, -margin, -margin);
        const QRect title = cell->titleRectForBounds(bounds);
        const Ink ink = inkOf(cell);
        QVERIFY(!ink.isEmpty());
        if (centred) {
            // When the text fits, the title rectangle is just as high as the text wrapped to the
            // inner width.
            QCOMPARE(title.height(), cell->textHeightForWidth(inner.width()));
            // One pixel of play, because QRect::center() works in whole numbers.
            QVERIFY(qAbs(title.center().y() - bounds.center().y()) <= 1);
            // What is drawn sits in the middle too.
            QVERIFY2(qAbs(ink.middle() - bounds.height() / 2.0) <= 4,
                     qPrintable(QString("ink %1..%2").arg(ink.top).arg(ink.bottom)));
            // 0x2026 is the ellipsis. Text that fits must not end in one.
            QVERIFY(!cell->visibleLines(title.size()).last().endsWith(QChar(0x2026)));
        } else {
            // Text that is too tall gets the whole inner area and is drawn from its top.
            QCOMPARE(title, inner);
            QVERIFY(ink.top <= inner.top() + 6);
            const QStringList lines = cell->visibleLines(title.size());
            // Only whole lines are shown, but at least one: a height of 40 with a line spacing of
            // 16 gives 2, and a height of 10 would still give 1.
            QCOMPARE(lines.size(), qMax(1, inner.height() / cell->fontMetrics().lineSpacing()));
            // The last visible line ends in an ellipsis to show that text was cut.
            QVERIFY2(lines.last().endsWith(QChar(0x2026)), qPrintable(lines.join('|')));
        }
        QVERIFY(ink.bottom < bounds.height());
    }

    void test_textFieldCellColour_data() {
        QTest::addColumn<bool>("highlighted");
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("white");
        QTest::newRow("plain") << false << int(TextFieldCell::Normal) << false;
        // White needs both the highlight and the Emphasized style. The other rows lack one of the
        // two and keep the palette's colour.
        QTest::newRow("highlighted on emphasized")
            << true << int(TextFieldCell::Emphasized) << true;
        QTest::newRow("highlighted on normal") << true << int(TextFieldCell::Normal) << false;
        QTest::newRow("emphasized, not highlighted")
            << false << int(TextFieldCell::Emphasized) << false;
        QTest::newRow("highlighted on raised") << true << int(TextFieldCell::Raised) << false;
    }
    void test_textFieldCellColour() {
        QFETCH(bool, highlighted);
        QFETCH(int, style);
        QFETCH(bool, white);
        TextFieldCell cell("Sweden");
        QPalette palette = cell.palette();
        // A distinct colour, so the rows that are not white prove that the cell uses the
        // WindowText of its palette.
        palette.setColor(QPalette::WindowText, QColor("#8FA3BF"));
        cell.setPalette(palette);
        cell.setHighlighted(highlighted);
        cell.setBackgroundStyle(TextFieldCell::BackgroundStyle(style));
        QCOMPARE(cell.textColor(), white ? QColor(Qt::white) : QColor("#8FA3BF"));
    }

    void test_textFieldCellIsPlain() {
        TextFieldCell cell("<b>Sweden</b>");
        QCOMPARE(cell.textFormat(), Qt::PlainText);
        QCOMPARE(cell.visibleLines(QSize(400, 40)), QStringList{"<b>Sweden</b>"});
    }

    void test_autosizeFitting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("points");
        QTest::addColumn<QString>("outcome"); // same, fitted, minimum
        QTest::newRow("fits already") << "Germany" << 300.0 << 13.0 << "same";
        QTest::newRow("empty text") << "" << 10.0 << 13.0 << "same";
        QTest::newRow("a little too wide")
            << "Connecting to the secure server in Germany" << 250.0 << 13.0 << "fitted";
        QTest::newRow("much too wide")
            << "Connecting to the secure server in the United Kingdom" << 160.0 << 20.0 << "fitted";
        QTest::newRow("large start") << "Switzerland" << 200.0 << 72.0 << "fitted";
        // Even the smallest size is too wide here, so the search has to stop at the minimum rather
        // than go on shrinking.
        QTest::newRow("cannot fit")
            << "Connecting to the secure server in the United Kingdom" << 12.0 << 13.0 << "minimum";
    }
    void test_autosizeFitting() {
        QFETCH(QString, text);
        QFETCH(qreal, width);
        QFETCH(qreal, points);
        QFETCH(QString, outcome);
        QFont font("Inter");
        font.setPointSizeF(points);
        const qreal minimum = AutosizeFontTextFieldCell::DefaultMinimumPointSize;
        const qreal fitted = AutosizeFontTextFieldCell::fittedPointSize(text, font, width, minimum);
        // Measures the text at a given size with the same font, so the result can be checked
        // against the width independently of the cell.
        auto widthAt = [&](qreal size) {
            QFont f = font;
            f.setPointSizeF(size);
            return QFontMetricsF(f).size(0, text).width();
        };
        // The size goes down from the start in fixed steps: from 13 to 12.4 points is 12 steps of
        // 0.05. The tolerance below absorbs rounding of fractions.
        const double steps = (points - fitted) / AutosizeFontTextFieldCell::StepPoints;
        QVERIFY2(qAbs(steps - qRound(steps)) < 0.02, "not whole steps of 0.05 points");
        if (outcome == "same") {
            QCOMPARE(fitted, points);
        } else if (outcome == "fitted") {
            QVERIFY(fitted < points);
            QVERIFY(widthAt(fitted) <= width);
            // One step larger would be too wide, so the result is the largest size that fits and
            // not just some size that does.
            QVERIFY(widthAt(fitted + AutosizeFontTextFieldCell::StepPoints) > width);
        } else {
            QVERIFY(fitted >= minimum);
            // Steps are counted from the starting size and need not land on the minimum. With a
            // minimum of 6.02 and a start of 13, the last size allowed would be 6.05, as the next
            // step gives 6.00.
            QVERIFY(fitted < minimum + AutosizeFontTextFieldCell::StepPoints);
            QVERIFY(widthAt(fitted) > width);
        }
    }

    void test_autosizeCellDraws_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("shrinks");
        QTest::newRow("short text") << "Germany" << QSize(300, 60) << false;
        QTest::newRow("long text")
            << "Connecting to the secure server in Germany" << QSize(200, 60) << true;
    }
    void test_autosizeCellDraws() {
        QFETCH(QString, text);
        QFETCH(QSize, size);
        QFETCH(bool, shrinks);
        // Made with new because the Stage's window takes ownership.
        auto* cell = new AutosizeFontTextFieldCell;
        QFont font = cell->font();
        font.setPointSizeF(16);
        cell->setFont(font);
        cell->setText(text);
        cell->setAlignment(Qt::AlignCenter);
        Stage stage(cell, size);
        QVERIFY(QTest::qWaitForWindowExposed(&stage.window, 30000));
        // Shrinking shows in fittedFont() alone, so the cell can start again from its full size
        // when the text or width changes.
        QCOMPARE(cell->fittedFont().pointSizeF() < 16.0, shrinks);
        QCOMPARE(cell->font().pointSizeF(), 16.0); // its own font stays
        const Ink ink = inkOf(cell);
        QVERIFY(!ink.isEmpty());
        QVERIFY(ink.left >= 0 && ink.right < size.width());
        QVERIFY2(qAbs(ink.middle() - size.height() / 2.0) <= 4,
                 qPrintable(QString("ink %1..%2").arg(ink.top).arg(ink.bottom)));
        if (shrinks) {
            ScreenShots::save(&stage.window, "autosize-cell");
        }
    }

    // A press on the box reaches neither what lies beneath nor its parents.
    void test_blockMouseEventBox_data() {
        QTest::addColumn<bool>("boxShown");
        QTest::newRow("box over the button") << true;
        // The counterpart without the box proves that the click position really hits the button.
        QTest::newRow("no box") << false;
    }
    void test_blockMouseEventBox() {
        QFETCH(bool, boxShown);
        // Counts the presses that reach the parent, either directly or because a child ignored
        // them and Qt passed them on.
        struct Parent : QWidget {
            int presses = 0;
            void mousePressEvent(QMouseEvent*) override { ++presses; }
        } parent;
        parent.resize(300, 200);
        auto* button = new QPushButton("Connect", &parent);
        button->setGeometry(50, 50, 200, 40);
        // Created after the button, so it lies above it among the parent's children.
        auto* box = new BlockMouseEventBox(&parent);
        // Covers x 20 to 279 and y 20 to 139, and with it the whole button. The point (150, 70)
        // lies in both, (290, 190) in neither.
        box->setGeometry(20, 20, 260, 120);
        box->setVisible(boxShown);
        int clicked = 0;
        connect(button, &QPushButton::clicked, [&clicked] { ++clicked; });
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent, 30000));
        // Sent to the window and not to the button: a click aimed at the button widget would go
        // past the box and prove nothing.
        QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 70));
        QTest::mouseDClick(parent.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 70));
        QCOMPARE(clicked > 0, !boxShown);
        // Zero in both rows: the press is taken by the box when it is shown and by the button when
        // it is not.
        QCOMPARE(parent.presses, 0);
        // Outside the box the parent gets its press.
        QTest::mouseClick(parent.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(290, 190));
        // Exactly one, which also shows that the parent does count presses and that the zero above
        // means something.
        QCOMPARE(parent.presses, 1);
    }
};

QTEST_MAIN(TestCells)
#include "tst_Cells.moc"
