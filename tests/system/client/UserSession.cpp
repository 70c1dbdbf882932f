/*
 * Prepares a home folder for the test user and builds the command line that runs a program in it.
 * makeHome works as root: it creates folders, copies files, then hands everything over and closes
 * the private folders. walkArguments only assembles strings for a home that already exists, and
 * relies on the folder names makeHome created.
 */
#include "UserSession.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace usersession {

namespace {

bool giveTo(const QString& path, uint uid) {
    // Uses the same number for user and group, so the user's own group must have the user's id. A
    // symbolic link is changed itself, not its target.
    return ::lchown(QFile::encodeName(path).constData(), uid, uid) == 0;
}

// The arguments of `setpriv` that run `program` as the user in a desktop-like
// session; `environment` adds NAME=VALUE entries.
QStringList setprivArguments(uint uid, const QString& home, const QStringList& environment,
                             const QString& program) {
    // env -i drops the caller's environment, so a variable the program needs must be listed here;
    // only DISPLAY is taken over from the caller.
    QStringList arguments = {QStringLiteral("--reuid=%1").arg(uid),
                             QStringLiteral("--regid=%1").arg(uid),
                             QStringLiteral("--init-groups"),
                             QStringLiteral("env"),
                             QStringLiteral("-i"),
                             QStringLiteral("HOME=") + home,
                             QStringLiteral("XDG_RUNTIME_DIR=") + home + "/runtime",
                             QStringLiteral("XDG_CONFIG_HOME=") + home + "/config",
                             QStringLiteral("XDG_DATA_HOME=") + home + "/data",
                             QStringLiteral("XDG_CACHE_HOME=") + home + "/cache",
                             QStringLiteral("XDG_STATE_HOME=") + home + "/state",
                             QStringLiteral("PATH=/usr/bin:/bin:/usr/sbin:/sbin"),
                             QStringLiteral("LANG=C.UTF-8"),
                             QStringLiteral("DISPLAY=") + qEnvironmentVariable("DISPLAY"),
                             QStringLiteral("QT_QPA_PLATFORM=xcb")};
    // Placed after the defaults, so an entry with the same name replaces the default.
    arguments += environment;
    // The program is handed to sh as $0, so its path needs no quoting inside the script. Each &&
    // stops the chain: without an unlocked keyring on the bus the program never starts. The exec
    // makes its exit status that of the shell.
    arguments += {QStringLiteral("dbus-run-session"), QStringLiteral("--"), QStringLiteral("sh"),
                  QStringLiteral("-c"),
                  // The daemon takes its bus name after --unlock returns.
                  QStringLiteral("printf test-keyring | gnome-keyring-daemon --unlock "
                                 "--components=secrets >/dev/null && gdbus wait --session "
                                 "--timeout 30 org.freedesktop.secrets && exec \"$0\""),
                  program};
    return arguments;
}

} // namespace

QString makeHome(const QString& pattern, uint uid, const QStringList& folders,
                 const QList<QPair<QString, QString>>& files, const QStringList& privateFolders) {
    // In the shared /tmp of the test namespace: the test's own folder is root's.
    QByteArray name = QFile::encodeName(pattern);
    // mkdtemp writes the chosen name into this buffer, and the pattern must end in XXXXXX.
    if (!::mkdtemp(name.data())) {
        return QString();
    }
    const QString home = QFile::decodeName(name);
    QStringList all = {QStringLiteral("runtime"), QStringLiteral("config"), QStringLiteral("data"),
                       QStringLiteral("cache"), QStringLiteral("state")};
    all += folders;
    // Folders come before files, because a copy does not create the folder it goes into.
    for (const QString& folder : all) {
        if (!QDir().mkpath(home + QLatin1Char('/') + folder)) {
            return QString();
        }
    }
    for (const auto& file : files) {
        if (!QFile::copy(file.first, home + QLatin1Char('/') + file.second)) {
            return QString();
        }
    }
    // The iterator below lists only what is inside the home, so the home itself is handed over
    // here.
    bool owned = giveTo(home, uid);
    QDirIterator below(home, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (below.hasNext()) {
        // The call stands before the && so that one failure does not skip the remaining entries.
        owned = giveTo(below.next(), uid) && owned;
    }
    // The empty name stands for the home itself.
    QStringList closed = {QString(), QStringLiteral("runtime")};
    closed += privateFolders;
    for (const QString& folder : closed) {
        const QString path = folder.isEmpty() ? home : home + QLatin1Char('/') + folder;
        owned = ::chmod(QFile::encodeName(path).constData(), 0700) == 0 && owned;
    }
    return owned ? home : QString();
}

QStringList walkArguments(uint uid, const QString& home, const QString& installedBundle) {
    return setprivArguments(uid, home,
                            {QStringLiteral("VPN_INSTALLED_BUNDLE=") + installedBundle,
                             QStringLiteral("WALK_SHOTS=") + home + "/shots",
                             QStringLiteral("WALK_TRUSTED_CA=") + home + "/test-ca.crt"},
                            home + QStringLiteral("/walk"));
}

} // namespace usersession
