// A Qt Widgets screen under Xvfb in the sanitizer build, the way the client's
// screens are made: the Fusion style, an application font, an SVG image,
// windows, a table, a message box, a menu and a tray icon in a real tray
// (trayer, when the environment has no tray owner yet) are shown, painted,
// grabbed and closed. Whatever Qt and the X libraries leak for good is
// suppressed in lsan.supp; anything else fails here before it fails a screen
// test of the client.
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <QVBoxLayout>

class TestSanitizerScreen : public QObject {
    Q_OBJECT
private slots:
    void screenRunsClean();
};

namespace {

const char kSvg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32">
  <circle cx="16" cy="16" r="12" fill="#2a7" stroke="#053" stroke-width="2"/></svg>)";

// A tray owner for the test when the environment has none.
bool ensureTray(QProcess* trayer) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        return true;
    }
    trayer->start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right"});
    if (!trayer->waitForStarted(10000)) {
        return false;
    }
    for (int i = 0; i < 100 && !QSystemTrayIcon::isSystemTrayAvailable(); ++i) {
        QTest::qWait(100);
    }
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace

void TestSanitizerScreen::screenRunsClean() {
    QTemporaryDir shots;
    QVERIFY(shots.isValid());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const int font = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    QVERIFY(font >= 0);
    QApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(font).value(0), 11));
    QSvgRenderer svg{QByteArray(kSvg)};
    QVERIFY(svg.isValid());
    QPixmap image(64, 64);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter);
    painter.end();

    QMainWindow window;
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(new QLabel(QStringLiteral("Connected to Zürich — 00:42:17")));
    auto* picture = new QLabel;
    picture->setPixmap(image);
    layout->addWidget(picture);
    auto* edit = new QLineEdit;
    layout->addWidget(edit);
    auto* model = new QStandardItemModel(3, 2, &window);
    for (int row = 0; row < 3; ++row) {
        model->setItem(row, 0, new QStandardItem(QStringLiteral("Country %1").arg(row)));
        model->setItem(row, 1, new QStandardItem(QStringLiteral("10.0.0.%1").arg(row)));
    }
    auto* table = new QTableView;
    table->setModel(model);
    layout->addWidget(table);
    auto* button = new QPushButton(QStringLiteral("Connect"));
    layout->addWidget(button);
    window.setCentralWidget(central);
    window.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Quit"));
    window.resize(400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
    QTest::keyClicks(edit, QStringLiteral("typed text"));
    QTest::mouseClick(button, Qt::LeftButton);

    QMessageBox box(QMessageBox::Information, QStringLiteral("VPN"), QStringLiteral("Disconnected"),
                    QMessageBox::Ok, &window);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box, 30000));

    QProcess trayer;
    QVERIFY(ensureTray(&trayer));
    QMenu menu;
    menu.addAction(QStringLiteral("Show window"));
    QSystemTrayIcon tray;
    tray.setContextMenu(&menu);
    tray.setIcon(QIcon(image));
    tray.show();
    tray.showMessage(QStringLiteral("VPN"), QStringLiteral("Connected"));
    menu.popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(&menu, 30000));
    menu.hide();

    QVERIFY(window.grab().save(shots.filePath(QStringLiteral("window.png"))));
    QVERIFY(box.grab().save(shots.filePath(QStringLiteral("box.png"))));
    box.close();
    tray.hide();
    window.close();
    QTest::qWait(100);
    if (trayer.state() != QProcess::NotRunning) {
        trayer.terminate();
        QVERIFY(trayer.waitForFinished(10000));
    }
}

QTEST_MAIN(TestSanitizerScreen)
#include "tst_sanitizer_screen.moc"
