#pragma once

#include <QString>
#include <QStringList>

// Shell commands, and the login item of the application under its built-in name
// and path (the settings panel's form).
class TaskZRFoundation {
public:
    static constexpr int RunTimeoutMs = 20000;

    // Runs `commandLine` through "/bin/sh -c" on the calling thread and answers
    // its standard output as it came, "" on any failure (each logged at error
    // level). For fixed command lines written into the program only: the shell
    // interprets the whole text, so no caller may build it from names, paths,
    // settings or any other value from outside. The child reads no input and is
    // stopped after `timeoutMs`; its error output goes to the client's.
    static QString run(const QString& commandLine, int timeoutMs = RunTimeoutMs);

    // The installed bundle's executable: that of the running bundle when the
    // client runs from one, else the build setting VPN_INSTALLED_BUNDLE_DIR's.
    static QString builtInApplicationPath();

    // The names of the enabled login items, separated by ", ".
    static QString getLoginItems();
    // Whether the name of an enabled login item contains the built-in name.
    static bool appIsInLoginItems();
    // Makes the built-in path a login item under the built-in name. Always true;
    // a failure is logged.
    static bool addAppToLoginItems();
    // Removes the login items of the built-in name. Always true; a failure is logged.
    static bool removeAppFromLoginItems();
    // The entry file written, "" on failure (logged).
    static QString addLoginItemAtPath(const QString& path, const QString& name);
    // "" (a failure is logged).
    static QString deleteLoginItemWithName(const QString& name);

    // The membership rule of both naming forms: a login item's name contains the
    // name (case-sensitive). An empty name is in no list.
    static bool namesContain(const QStringList& names, const QString& name);
};
