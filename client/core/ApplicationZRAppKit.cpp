/*
 * Finds the running application's name and uses it as the key to its login item, so adding,
 * removing and looking up through the app-level methods agree only while appName() keeps giving
 * the same text. setLaunchAtLogin and removeAppFromLoginItems pass that name to the by-name
 * helpers, which hand the work to the platform's LoginItems. The first-run checks read either the
 * process arguments or the store. The diagnostic texts are built purely from the State passed in,
 * so the caller must fill it beforehand.
 */
#include "ApplicationZRAppKit.h"

#include "AppStorageManager.h"
#include "Bundle.h"
#include "Log.h"
#include "LoginItems.h"
#include "TaskZRFoundation.h"

#include <QCoreApplication>

// Also serves as a sentinel: setLaunchAtLogin compares the name with this exact text before it
// adds anything.
const QString ApplicationZRAppKit::MissingAppName =
    QStringLiteral("<ERROR>='Cannot retrieve app name'");

namespace {
QString yesNo(bool value) {
    return value ? QStringLiteral("YES") : QStringLiteral("NO");
}
} // namespace

QString ApplicationZRAppKit::appNameFrom(const QVariantMap& infoDictionary,
                                         const QString& applicationName) {
    // The display name is tried first, and a value that is not a string is skipped like a missing
    // one: a number under "CFBundleDisplayName" and "Foo" under "CFBundleName" give "Foo".
    for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
        const QVariant value = infoDictionary.value(QLatin1String(key));
        if (value.type() == QVariant::String) {
            // An empty string still ends the search, and a null one is turned into an empty one.
            return value.toString().isNull() ? QStringLiteral("") : value.toString();
        }
    }
    return applicationName.isNull() ? MissingAppName : applicationName;
}

QString ApplicationZRAppKit::appName() {
    const QString applicationName =
        QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
    return appNameFrom(platform::Bundle::mainBundle().infoDictionary(), applicationName);
}

bool ApplicationZRAppKit::appIsInLoginItems() {
    return TaskZRFoundation::namesContain(platform::LoginItems::names(), appName());
}

void ApplicationZRAppKit::setLaunchAtLogin(bool enabled) {
    const QString name = appName();
    // Removal runs whatever the name is; the check for a usable name further down guards adding
    // only.
    if (!enabled) {
        deleteLoginItemWithName(name);
        return;
    }
    if (name.isEmpty() || name == MissingAppName) {
        // A login item named after an error text would never be found again.
        platform::Log::plain(
            QStringLiteral("|LoginItems| No application name: no login item added."));
        return;
    }
    addLoginItemAtPath(TaskZRFoundation::builtInApplicationPath(), name);
}

bool ApplicationZRAppKit::removeAppFromLoginItems() {
    deleteLoginItemWithName(appName());
    return true;
}

QString ApplicationZRAppKit::getLoginItems() {
    return platform::LoginItems::names().join(QStringLiteral(", "));
}

QString ApplicationZRAppKit::deleteLoginItemWithName(const QString& name) {
    platform::LoginItems::remove(name);
    return QStringLiteral("");
}

QString ApplicationZRAppKit::addLoginItemAtPath(const QString& path, const QString& name) {
    const QString file = platform::LoginItems::add(name, path);
    return file.isNull() ? QStringLiteral("") : file;
}

bool ApplicationZRAppKit::appFirstSession(const QStringList& arguments) {
    // Matching is case-sensitive and on the whole argument, so neither "-FIRST_RUN" nor
    // "first_run" counts.
    for (const char* marker : {"ZR_FIRST_RUN", "FIRST_RUN", "CLEAR_USERDEFAULTS"}) {
        if (arguments.contains(QLatin1String(marker))) {
            return true;
        }
    }
    return false;
}

bool ApplicationZRAppKit::appFirstSession() {
    // Needs the application object: without it Qt gives an empty list, and the answer is false.
    return appFirstSession(QCoreApplication::arguments());
}

bool ApplicationZRAppKit::appFirstRun() {
    // Only reads the flag, so asking does not use up the first run.
    return !AppStorageManager::sharedManager()->notFirstRun();
}

QString ApplicationZRAppKit::activationPolicyName(int policy) {
    switch (policy) {
    case 0:
        return QStringLiteral("Regular");
    case 1:
        return QStringLiteral("Accessory");
    case 2:
        return QStringLiteral("Prohibited");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

QString ApplicationZRAppKit::debugDescription(const State& state) {
    const QString separator = QStringLiteral(", ");
    // The three-fold %2 is the separator, and passing all texts to one arg() call keeps a "%3"
    // inside className from being replaced in turn. A default State gives "<NSApplication>{,
    // isRunning: NO, isActive: NO, isHidden: NO, activationPolicy: Regular }."
    return QStringLiteral(
               "<%1>{%2isRunning: %3%2isActive: %4%2isHidden: %5%2activationPolicy: %6 }.")
        .arg(state.className, separator, yesNo(state.isRunning), yesNo(state.isActive),
             yesNo(state.isHidden), activationPolicyName(state.activationPolicy));
}

QString ApplicationZRAppKit::runningApplicationDebugDescription(const State& state) {
    // Flags appear here as 0 or 1, not YES or NO, and className is not used.
    return QStringLiteral("<NSApplication>{, isActive: %1, isHidden: %2, finishedLaunching: %3, "
                          "PID: %4, activationPolicy: %5 }.")
        .arg(int(state.isActive))
        .arg(int(state.isHidden))
        .arg(int(state.finishedLaunching))
        .arg(state.processIdentifier)
        .arg(activationPolicyName(state.activationPolicy));
}
