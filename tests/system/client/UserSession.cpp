#include "UserSession.h"

namespace usersession {

QStringList setprivArguments(uint uid, const QString& home, const QStringList& environment,
                             const QString& program) {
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
    arguments += environment;
    arguments += {QStringLiteral("dbus-run-session"),
                  QStringLiteral("--"),
                  QStringLiteral("sh"),
                  QStringLiteral("-c"),
                  QStringLiteral("printf test-keyring | gnome-keyring-daemon --unlock "
                                 "--components=secrets >/dev/null && exec \"$0\""),
                  program};
    return arguments;
}

} // namespace usersession
