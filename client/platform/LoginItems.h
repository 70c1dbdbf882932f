#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// One desktop entry of the user's autostart folder.
struct LoginItem {
    QString name;        // its "Name"
    QString filePath;    // the .desktop file
    QStringList command; // its "Exec" as arguments
    // False for "Hidden=true" or "X-GNOME-Autostart-enabled=false": the desktop
    // keeps the entry but does not start it.
    bool enabled = true;
};

// The user's login items: desktop entries in the XDG autostart folder
// ($XDG_CONFIG_HOME/autostart, by default ~/.config/autostart), read and written
// here directly, with no shell and no helper program. Blocking file work,
// meant for the main thread.
class LoginItems {
public:
    // The argument every entry written here passes to its program, so that the
    // program can tell a start at login from any other.
    static const QString LaunchedAtLoginArgument; // "LAUNCHED_AS_LOGIN_ITEM"
    // Whether the process arguments mark a start at login (a whole argument).
    static bool isLaunchAtLogin(const QStringList& arguments);

    static QString autostartFolder();

    // Every login item of the folder, by file name. A file that is no valid
    // application entry (damaged, too large, not UTF-8, no name or no program)
    // is no login item.
    static QList<LoginItem> entries();
    // The names of the enabled login items, by file name.
    static QStringList names();

    // Makes `name` a login item that starts `program` (an absolute path) with
    // LaunchedAtLoginArgument and answers the entry's file. An entry of that name is rewritten in
    // place; no other file is touched. Null, with the reason, on bad input or when the folder
    // cannot be written.
    static QString add(const QString& name, const QString& program, QString* error = nullptr);
    // Removes every entry named `name`, enabled or not. False, with the reason,
    // when one of them cannot be removed; true also when there is none.
    static bool remove(const QString& name, QString* error = nullptr);

    // The login item a file's text describes, if any.
    static std::optional<LoginItem> itemFromText(const QByteArray& text);
    // The text of the entry that add() writes.
    static QByteArray entryText(const QString& name, const QString& program);
    // The file name (without ".desktop") add() tries first for a name: letters,
    // digits, '.' and '_' kept, everything else a single '-'.
    static QString fileBaseName(const QString& name);
};

} // namespace platform
