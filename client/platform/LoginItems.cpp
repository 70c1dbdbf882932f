/*
 * Keeps login items as .desktop files and caches nothing: each listing or change reads the
 * autostart folder again through entries(), so edits by other programs are seen. entries() reads
 * files up to a size limit and lets itemFromText() decide which are login items; names(), add()
 * and remove() work on that list. An item is identified by its Name, not its file name. add()
 * reuses the file of an existing item or picks a free one, then writes the text from entryText().
 */
#include "LoginItems.h"

#include "DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {

const QString TypeKey = QStringLiteral("Type");
const QString NameKey = QStringLiteral("Name");
const QString ExecKey = QStringLiteral("Exec");
const QString HiddenKey = QStringLiteral("Hidden");
const QString GnomeEnabledKey = QStringLiteral("X-GNOME-Autostart-enabled");
const int MaxFileNameTries = 100;

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

// Looks for characters below 0x20 and for 0x7f. With allowBlankControls, tab, line feed and
// carriage return pass; add() allows them in the name but not in the program path.
bool hasControlCharacter(const QString& text, bool allowBlankControls) {
    for (const QChar c : text) {
        const bool blankControl =
            c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
        if ((c.unicode() < 0x20 && !(allowBlankControls && blankControl)) || c.unicode() == 0x7f) {
            return true;
        }
    }
    return false;
}

std::optional<QByteArray> readBounded(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Asking for one byte more than the limit tells a file that is too large from one of exactly
    // the limit, and bounds the memory used whatever the file's real size.
    const QByteArray text = file.read(DesktopEntry::MaxFileBytes + 1);
    if (text.size() > DesktopEntry::MaxFileBytes) {
        return std::nullopt;
    }
    return text;
}

// A file of the folder that no other entry uses, named after the login item.
QString freeFilePath(const QDir& folder, const QString& name) {
    const QString base = LoginItems::fileBaseName(name);
    // For the base "App" this tries App.desktop, App-2.desktop and so on up to App-100.desktop.
    for (int attempt = 1; attempt <= MaxFileNameTries; ++attempt) {
        const QString fileName =
            (attempt == 1 ? base : base + QLatin1Char('-') + QString::number(attempt)) +
            QStringLiteral(".desktop");
        const QString path = folder.filePath(fileName);
        // exists() follows links and is false for a link whose target is gone; the second test
        // keeps such a name from counting as free.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            return path;
        }
    }
    return QString();
}

} // namespace

const QString LoginItems::LaunchedAtLoginArgument = QStringLiteral("LAUNCHED_AS_LOGIN_ITEM");

bool LoginItems::isLaunchAtLogin(const QStringList& arguments) {
    // The first argument is the program itself.
    return arguments.indexOf(LaunchedAtLoginArgument, 1) > 0;
}

QString LoginItems::autostartFolder() {
    // The generic location has no subfolder for the application, which the shared autostart folder
    // must not have either. When it is empty, entries() lists nothing and add() fails.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config.isEmpty() ? QString() : config + QStringLiteral("/autostart");
}

// Leaves filePath empty, since the text doesn't tell where it came from; entries() fills it in.
std::optional<LoginItem> LoginItems::itemFromText(const QByteArray& text) {
    const std::optional<DesktopEntry> entry = DesktopEntry::parse(text);
    // A missing Type differs from "Application" as well, so such an entry is refused.
    if (!entry || entry->string(TypeKey) != QStringLiteral("Application")) {
        return std::nullopt;
    }
    const std::optional<QString> name = entry->string(NameKey);
    const std::optional<QString> exec = entry->string(ExecKey);
    if (!name || name->isEmpty() || !exec) {
        return std::nullopt;
    }
    const std::optional<QStringList> command = DesktopEntry::execArguments(*exec);
    if (!command) {
        return std::nullopt;
    }
    LoginItem item;
    item.name = *name;
    item.command = *command;
    // Either key is enough to disable: Hidden=false together with X-GNOME-Autostart-enabled=false
    // still gives a disabled item.
    item.enabled = entry->boolean(HiddenKey) != true && entry->boolean(GnomeEnabledKey) != false;
    return item;
}

QList<LoginItem> LoginItems::entries() {
    QList<LoginItem> items;
    const QString folder = autostartFolder();
    if (folder.isEmpty()) {
        return items;
    }
    // Files whose names start with a dot are included. The sorting matters to add(), which
    // rewrites the first of several entries with the same name.
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.desktop")},
                                                           QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& file : files) {
        const std::optional<QByteArray> text = readBounded(file.filePath());
        std::optional<LoginItem> item = text ? itemFromText(*text) : std::nullopt;
        if (item) {
            item->filePath = file.filePath();
            items.append(*item);
        }
    }
    return items;
}

QStringList LoginItems::names() {
    QStringList result;
    for (const LoginItem& item : entries()) {
        if (item.enabled) {
            result.append(item.name);
        }
    }
    return result;
}

// Writes neither Hidden nor X-GNOME-Autostart-enabled. As add() replaces the whole text, adding a
// disabled item again enables it, and other keys of the old file are lost.
QByteArray LoginItems::entryText(const QString& name, const QString& program) {
    DesktopEntry entry;
    entry.setString(TypeKey, QStringLiteral("Application"));
    entry.setString(NameKey, name);
    entry.setString(ExecKey, DesktopEntry::execCommandLine({program, LaunchedAtLoginArgument}));
    entry.setBoolean(QStringLiteral("Terminal"), false);
    return entry.toText();
}

// "My App (beta)!" becomes "My-App-beta-" in the loop and "My-App-beta" after trimming. A name
// with no kept character, such as "!!!", ends up empty and gives "login-item".
QString LoginItems::fileBaseName(const QString& name) {
    QString base;
    for (const QChar c : name) {
        // isLetterOrNumber() also accepts letters of other scripts; the 128 limit confines the
        // result to ASCII.
        const bool kept = c.unicode() < 128 &&
                          (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('_'));
        if (kept) {
            base += c;
        } else if (!base.endsWith(QLatin1Char('-'))) {
            base += QLatin1Char('-');
        }
    }
    // A leading dot would make the file hidden. Slashes have already become '-', so a name can't
    // lead out of the folder: "../x" turns into "..-x" and then "x".
    while (!base.isEmpty() &&
           (base.startsWith(QLatin1Char('-')) || base.startsWith(QLatin1Char('.')))) {
        base.remove(0, 1);
    }
    while (base.endsWith(QLatin1Char('-'))) {
        base.chop(1);
    }
    // The text is pure ASCII, so this is 100 bytes at most; with "-100" and ".desktop" the file
    // name stays within 112.
    base.truncate(100);
    return base.isEmpty() ? QStringLiteral("login-item") : base;
}

QString LoginItems::add(const QString& name, const QString& program, QString* error) {
    if (name.isEmpty() || hasControlCharacter(name, true)) {
        setError(error, QStringLiteral("The login item needs a name without control characters."));
        return QString();
    }
    if (!QDir::isAbsolutePath(program) || hasControlCharacter(program, false)) {
        setError(error, QStringLiteral("The login item's program must be an absolute path without "
                                       "control characters."));
        return QString();
    }
    const QString folderPath = autostartFolder();
    if (folderPath.isEmpty() || !QDir().mkpath(folderPath)) {
        setError(error, QStringLiteral("Cannot create the autostart folder '%1'.").arg(folderPath));
        return QString();
    }

    QString path;
    // A disabled item counts as well. Only the first match is rewritten; further entries of that
    // name stay as they are.
    for (const LoginItem& item : entries()) {
        if (item.name == name) {
            path = item.filePath;
            break;
        }
    }
    if (path.isEmpty()) {
        path = freeFilePath(QDir(folderPath), name);
    }
    if (path.isEmpty()) {
        setError(error,
                 QStringLiteral("No free file name for the login item in '%1'.").arg(folderPath));
        return QString();
    }

    // An entry that links elsewhere (often the installed application entry) is
    // replaced by a file of its own; writing through the link would change its target.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path)) {
        setError(error, QStringLiteral("Cannot replace the link '%1'.").arg(path));
        return QString();
    }
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a desktop reading
    // the folder doesn't meet a half-written entry.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText(name, program)) < 0 ||
        !file.commit()) {
        setError(error, QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString()));
        return QString();
    }
    return path;
}

bool LoginItems::remove(const QString& name, QString* error) {
    bool allRemoved = true;
    for (const LoginItem& item : entries()) {
        if (item.name != name) {
            continue;
        }
        // For an entry that is a link, this removes the link and leaves its target alone.
        QFile file(item.filePath);
        if (!file.remove()) {
            // The loop goes on, so one stubborn file doesn't keep the others; with several
            // failures, `error` holds the last one.
            allRemoved = false;
            setError(
                error,
                QStringLiteral("Cannot remove '%1': %2").arg(item.filePath, file.errorString()));
        }
    }
    return allRemoved;
}

} // namespace platform
