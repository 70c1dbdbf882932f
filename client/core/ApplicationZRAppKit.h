#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The running application's own helpers: its name, its login item under that
// name (the application delegate's form), first-run checks and diagnostic texts.
class ApplicationZRAppKit {
public:
    // The name when none can be had.
    static const QString MissingAppName; // "<ERROR>='Cannot retrieve app name'"

    // The running application's name: the main bundle's "CFBundleDisplayName" or
    // "CFBundleName", else the application object's name, else MissingAppName.
    // An empty name stays empty.
    static QString appName();
    // The same rule over given values; a null applicationName means no application object.
    static QString appNameFrom(const QVariantMap& infoDictionary, const QString& applicationName);

    // Whether the name of an enabled login item contains appName().
    static bool appIsInLoginItems();
    // true makes the running application's executable a login item named
    // appName(); false removes the login items of that name. Without a usable
    // name nothing is added.
    static void setLaunchAtLogin(bool enabled);
    // Removes the login items named appName(); always true.
    static bool removeAppFromLoginItems();

    // The same operations as TaskZRFoundation's, without its log lines.
    static QString getLoginItems();
    static QString deleteLoginItemWithName(const QString& name);
    static QString addLoginItemAtPath(const QString& path, const QString& name);

    // Whether the process arguments hold "ZR_FIRST_RUN", "FIRST_RUN" or
    // "CLEAR_USERDEFAULTS" (as whole arguments).
    static bool appFirstSession(const QStringList& arguments);
    static bool appFirstSession();
    // Whether the store's "NotFirstRun" flag is unset.
    static bool appFirstRun();

    // What the diagnostic texts show of an application.
    struct State {
        QString className = QStringLiteral("NSApplication");
        bool isRunning = false;
        bool isActive = false;
        bool isHidden = false;
        bool finishedLaunching = false;
        qint64 processIdentifier = 0;
        int activationPolicy = 0;
    };
    // 0 "Regular", 1 "Accessory", 2 "Prohibited", else "UNKNOWN".
    static QString activationPolicyName(int policy);
    // The application object's description.
    static QString debugDescription(const State& state);
    // A running application's description.
    static QString runningApplicationDebugDescription(const State& state);
};
