// The user's side of the installed package's update road: "VPN by Calvenor"
// as its application delegate starts it from the installed bundle, in this
// process, run by a normal member of the group calvenor, driven through its
// screens. Once the home is shown it prints "walk: home" and takes commands,
// one a line, on its standard input from the test (tst_package_update), which
// plays the provider:
//   yes NAME   opens the update dialog (when it is not open), waits for its
//              update-found look and presses Yes; then prints
//              "walk: refused NAME" once the dialog is back in its update-found
//              look with Yes and No enabled, or "walk: ended NAME" once the
//              application has ended (and this program ends with it)
// The update manager's log lines are printed as "walk-log: ...". The
// provider's HTTPS certificate is of a test CA ($WALK_TRUSTED_CA); pictures
// of each outcome go to $WALK_SHOTS.
#include "AppDelegate.h"
#include "Appearance.h"
#include "Bundle.h"
#include "LocalString.h"
#include "Log.h"
#include "SheetWait.h"
#include "StatusItem.h"
#include "URLSession.h"
#include "UserActions.h"
#include "Window.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using namespace useractions;

namespace {

const QList<QAccessible::Role> kLabels{QAccessible::StaticText};

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

class UpdateWalk : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void home();
    void updatesAsTheTestAsks();

private:
    QString nextCommand();
    bool openUpdateDialog();
    // Presses Yes and waits for the outcome: "refused" or "ended" (empty: none).
    QString pressYes();
    bool updateFoundWithYesAndNo() const;
    // Until the dialog's sheet has slid in to its resting place: a click on
    // the way lands on the sheet, not on its button.
    bool waitForSheetAtRest();
    void shot(const QString& name);

    QString m_installed;
    QString m_shots;
    QPointer<AppDelegate> m_delegate;
    int m_exits = 0;
    int m_logHook = 0;
    QByteArray m_input;
    bool m_inputEnded = false;
    QSocketNotifier* m_inputNotifier = nullptr;
};

void UpdateWalk::initTestCase() {
    m_installed = qEnvironmentVariable("VPN_INSTALLED_BUNDLE");
    m_shots = qEnvironmentVariable("WALK_SHOTS");
    QVERIFY2(QFileInfo(m_installed).isDir(), "VPN_INSTALLED_BUNDLE names no bundle");
    QVERIFY2(platform::URLSession::addTrustedCertificatesFromPemFile(
                 qEnvironmentVariable("WALK_TRUSTED_CA")),
             "WALK_TRUSTED_CA names no certificate");
    m_logHook = platform::Log::addHook([](const platform::LogRecord& record) {
        if (record.message.contains(QLatin1String("|AppUpdateManager|")) ||
            record.message.contains(QLatin1String("|UpdateVC|"))) {
            say(QStringLiteral("walk-log: ") +
                QString(record.message).replace(QLatin1Char('\n'), QStringLiteral(" / ")));
        }
    });
    m_inputNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_inputNotifier, &QSocketNotifier::activated, this, [this] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_inputEnded = true;
            m_inputNotifier->setEnabled(false);
            return;
        }
        m_input.append(buffer, int(n));
    });

    // As the application's main() does it.
    platform::Bundle::setMainBundlePath(m_installed);
    platform::Appearance::apply(qApp);
    QApplication::setQuitOnLastWindowClosed(false);
    m_delegate = new AppDelegate;
    m_delegate->setProcessExit([this] { ++m_exits; });
    m_delegate->setLinkOpener([](const QUrl&) { return true; });
    m_delegate->applicationDidFinishLaunching(
        {m_installed + QStringLiteral("/Contents/MacOS/VPN by Calvenor")}, false);
}

void UpdateWalk::cleanupTestCase() {
    delete m_delegate.data();
    platform::Log::removeHook(m_logHook);
    platform::URLSession::endSharedSession();
}

void UpdateWalk::shot(const QString& name) {
    QWidget* window = m_delegate ? m_delegate->mainWindow() : nullptr;
    const QString path = m_shots + QLatin1Char('/') + name + QStringLiteral(".png");
    if (window && window->grab().save(path)) {
        qInfo("screenshot: %s", qPrintable(path));
    }
}

QString UpdateWalk::nextCommand() {
    int end = -1;
    (void)QTest::qWaitFor(
        [&] {
            end = m_input.indexOf('\n');
            return end >= 0 || m_inputEnded;
        },
        3600 * 1000);
    if (end < 0) {
        return QString();
    }
    const QString line = QString::fromUtf8(m_input.left(end)).trimmed();
    m_input.remove(0, end + 1);
    return line;
}

bool UpdateWalk::updateFoundWithYesAndNo() const {
    QAccessibleInterface* yes = find(LocalString::forKey(QStringLiteral("Yes")), pressables());
    QAccessibleInterface* no = find(LocalString::forKey(QStringLiteral("No")), pressables());
    return find(LocalString::forKey(QStringLiteral("update_found")), kLabels) && yes && no &&
           !yes->state().disabled && !no->state().disabled;
}

bool UpdateWalk::openUpdateDialog() {
    if (find(LocalString::forKey(QStringLiteral("update_found")), kLabels)) {
        return true;
    }
    if (!click(LocalString::forKey(QStringLiteral("main_menu")), pressables())) {
        return false;
    }
    QAccessibleInterface* entry =
        waitFor(LocalString::forKey(QStringLiteral("menu_check_update")), kLabels, 10000);
    return entry && click(entry) &&
           QTest::qWaitFor([this] { return updateFoundWithYesAndNo(); }, 60000);
}

bool UpdateWalk::waitForSheetAtRest() {
    return sheetwait::sheetAtRest(m_delegate ? m_delegate->mainWindow() : nullptr);
}

QString UpdateWalk::pressYes() {
    if (!waitForSheetAtRest() || !click(LocalString::forKey(QStringLiteral("Yes")), pressables())) {
        return QString();
    }
    // Yes is taken away while the update runs; it comes back after a failure,
    // or the application ends after an install.
    if (!QTest::qWaitFor([this] { return !updateFoundWithYesAndNo() || m_exits > 0; }, 10000)) {
        qWarning("Yes did not take the click");
        return QString();
    }
    QString outcome;
    (void)QTest::qWaitFor(
        [&] {
            if (m_exits > 0) {
                outcome = QStringLiteral("ended");
            } else if (updateFoundWithYesAndNo()) {
                outcome = QStringLiteral("refused");
            }
            return !outcome.isEmpty();
        },
        600 * 1000);
    return outcome;
}

void UpdateWalk::home() {
    platform::Window* window = m_delegate->mainWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    QVERIFY2(waitFor(QStringLiteral("Connect"), pressables(), 90000), qPrintable(describeScreen()));
    shot(QStringLiteral("01-home"));
    say(QStringLiteral("walk: home"));
}

void UpdateWalk::updatesAsTheTestAsks() {
    for (;;) {
        const QString command = nextCommand();
        if (command.isEmpty()) {
            return; // the test is done with the walk
        }
        QVERIFY2(command.startsWith(QLatin1String("yes ")), qPrintable(command));
        const QString name = command.mid(4);
        if (!openUpdateDialog()) {
            say(QStringLiteral("walk: stuck ") + name + QStringLiteral(" (no update dialog)"));
            QFAIL(qPrintable(describeScreen()));
        }
        const QString outcome = pressYes();
        if (outcome.isEmpty()) {
            say(QStringLiteral("walk: stuck ") + name);
            QFAIL(qPrintable(describeScreen()));
        }
        if (outcome == QLatin1String("refused")) {
            shot(QStringLiteral("update-refused-") + QString(name).replace(' ', '-'));
        }
        say(QStringLiteral("walk: %1 %2").arg(outcome, name));
        if (outcome == QLatin1String("ended")) {
            QVERIFY(m_delegate->hasTerminated());
            return;
        }
    }
}

int main(int argc, char** argv) {
    platform::Appearance::prepareApplication();
    QApplication app(argc, argv);
    UpdateWalk walk;
    return QTest::qExec(&walk, argc, argv);
}

#include "UpdateWalk.moc"
