#include "Application.h"

#include "AppDelegate.h"
#include "Appearance.h"
#include "Bundle.h"
#include "Log.h"
#include "LoginItems.h"
#include "MainWindowView.h"
#include "SingleInstance.h"
#include "TemporaryDirectory.h"
#include "UnixSignalWatcher.h"
#include "URLSession.h"

#include <QApplication>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>

#include <csignal>

namespace {

QPointer<AppDelegate>& currentDelegate() {
    static QPointer<AppDelegate> delegate;
    return delegate;
}

} // namespace

AppDelegate* Application::delegate() {
    return currentDelegate();
}

void Application::setDelegate(AppDelegate* delegate) {
    currentDelegate() = delegate;
}

void Application::terminate() {
    if (AppDelegate* delegate = currentDelegate()) {
        delegate->terminate();
    } else {
        QCoreApplication::exit(0);
    }
}

platform::Window* Application::mainWindow() {
    AppDelegate* delegate = currentDelegate();
    return delegate ? delegate->mainWindow() : nullptr;
}

int Application::main(int argc, char** argv) {
    // Everything is drawn by the raster engine: loading the GL drivers would
    // only delay the first window (a user's own choice stays).
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    platform::Appearance::prepareApplication();
    QApplication app(argc, argv);
    // The application lives in the tray: a hidden or closed window never ends it.
    app.setQuitOnLastWindowClosed(false);
    app.setDesktopFileName(platform::TemporaryDirectory::BundleIdentifier);
    // Qt's own handling of the session's end closes every window and cancels the
    // logout when one refuses; the delegate decides instead.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    app.setFallbackSessionManagementEnabled(false);
    QT_WARNING_POP

    QString folderError;
    const QString folder = platform::TemporaryDirectory::path(&folderError);
    SingleInstance instance(folder);
    QString claimError;
    if (!instance.claim(&claimError)) {
        QString error;
        if (instance.activateRunning(SingleInstance::AnswerTimeoutMs, &error)) {
            platform::Log::plain(QStringLiteral("|AppDelegate| VPN by Calvenor runs already: "
                                                "its window comes forward."));
            return 0;
        }
        platform::Log::plain(QStringLiteral("|AppDelegate| VPN by Calvenor runs already but did "
                                            "not answer: %1")
                                 .arg(error));
        return 1;
    }
    if (!claimError.isEmpty()) {
        platform::Log::plain(QStringLiteral("|AppDelegate| No guard against a second instance: %1")
                                 .arg(folder.isEmpty() ? folderError : claimError));
    }

    platform::Appearance::apply(&app);
    AppDelegate delegate;

    // A later start is an activation of this one.
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate,
                     &AppDelegate::applicationDidBecomeActive);
    // A polite kill, or the end of the terminal it ran in, ends the
    // application as its Quit does.
    UnixSignalWatcher signalWatcher({SIGTERM, SIGINT, SIGHUP});
    QObject::connect(
        &signalWatcher, &UnixSignalWatcher::received, &delegate, [&delegate](int signalNumber) {
            platform::Log::plain(
                QStringLiteral("|AppDelegate| Signal %1: terminate.").arg(signalNumber));
            delegate.terminate();
        });
    // The session manager ends the event loop at the session's end.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     &AppDelegate::terminateAtSessionEnd);

    const QStringList arguments = QCoreApplication::arguments();
    QTimer::singleShot(0, &delegate, [&delegate, arguments] {
        delegate.applicationDidFinishLaunching(arguments,
                                               platform::LoginItems::isLaunchAtLogin(arguments));
    });
    const int exitCode = app.exec();
    // No load may run on while the process is taken down.
    platform::URLSession::endSharedSession();
    return exitCode;
}
