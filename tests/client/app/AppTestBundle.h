#pragma once

// Shared pieces of the application's tests: a private home for the run, and
// an application bundle whose launcher and OpenVPN client are stand-ins.

#include "Alert.h"
#include "Bundle.h"
#include "Image.h"
#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <mutex>
#include <signal.h>

namespace apptest {

inline bool writeFile(const QString& path, const QByteArray& data, bool executable = false) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        return false;
    }
    file.close();
    QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable) {
        mode |= QFileDevice::ExeOwner;
    }
    return QFile::setPermissions(path, mode);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// HOME and the XDG folders of this test program in a folder of its own, so
// that tests running side by side share no settings, data or runtime files.
class PrivateHome {
public:
    PrivateHome() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            const QString folder =
                m_dir.path() + QLatin1Char('/') + QString::fromLatin1(name).toLower();
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
            qputenv(name, QFile::encodeName(folder));
        }
    }
    QString path() const { return m_dir.path(); }
    // The application's data folder ("Application Support/<bundle identifier>").
    static QString dataFolder() {
        return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/vaz.urozereder.udu.vav");
    }
    static QString autostartFolder() {
        return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart");
    }

private:
    QTemporaryDir m_dir;
};

// The stand-in of the launcher: records its process id and all it reads.
const QByteArray kRecordingLauncher = "#!/bin/sh\n"
                                      "here=$(dirname \"$0\")\n"
                                      "echo $$ > \"$here/launcher.pid\"\n"
                                      "exec cat > \"$here/launcher.input\"\n";
// A launcher that ends at once, as one whose service could not start.
const QByteArray kEndingLauncher = "#!/bin/sh\n"
                                   "echo $$ > \"$(dirname \"$0\")/launcher.pid\"\n"
                                   "exit 1\n";

// "<dir>/VPN by Calvenor.app": the build bundle's information dictionary and
// interface resources, its own configuration (the backend's host) and
// stand-ins for the launcher and the OpenVPN client. It becomes the main bundle.
class AppTestBundle {
public:
    explicit AppTestBundle(const QString& hostUrl = QStringLiteral("http://127.0.0.1:1")) {
        m_path = m_dir.path() + QStringLiteral("/VPN by Calvenor.app");
        QDir().mkpath(resources());
        QDir().mkpath(m_path + QStringLiteral("/Contents/MacOS"));
        const QString built = QStringLiteral(VPN_BUNDLE_DIR "/Contents");
        QFile::copy(built + QStringLiteral("/Info.plist"),
                    m_path + QStringLiteral("/Contents/Info.plist"));
        for (const char* name : {"images", "flags", "fonts", "strings", "colors.json"}) {
            QFile::link(built + QStringLiteral("/Resources/") + QLatin1String(name),
                        resources() + QLatin1Char('/') + QLatin1String(name));
        }
        writeFile(m_path + QStringLiteral("/Contents/MacOS/VPN by Calvenor"), "#!/bin/sh\n", true);
        setHost(hostUrl);
        setLauncher(kRecordingLauncher);
        platform::Bundle::setMainBundlePath(m_path);
        platform::Image::clearCache();
    }
    ~AppTestBundle() {
        stopLauncher();
        platform::Bundle::setMainBundlePath(QString());
    }

    QString path() const { return m_path; }
    QString resources() const { return m_path + QStringLiteral("/Contents/Resources"); }
    QString executable() const {
        return m_path + QStringLiteral("/Contents/MacOS/VPN by Calvenor");
    }

    void setHost(const QString& hostUrl) {
        writeFile(resources() + QStringLiteral("/CommonConfig.plist"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>Host URL</key><string>" +
                      hostUrl.toUtf8() + "</string></dict></plist>\n");
    }
    void setLauncher(const QByteArray& script) {
        writeFile(resources() + QStringLiteral("/quillonboot"), script, true);
    }
    void removeLauncher() { QFile::remove(resources() + QStringLiteral("/quillonboot")); }
    bool installClient(const QString& program) {
        const QString target = resources() + QStringLiteral("/ovpncli");
        QFile::remove(target);
        return QFile::copy(program, target) &&
               QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);
    }

    QByteArray launcherInput() const {
        return readFile(resources() + QStringLiteral("/launcher.input"));
    }
    qint64 launcherPid() const {
        return readFile(resources() + QStringLiteral("/launcher.pid")).trimmed().toLongLong();
    }
    bool launcherRuns() const {
        const qint64 pid = launcherPid();
        // A zombie is no longer running.
        return pid > 0 && ::kill(pid_t(pid), 0) == 0 &&
               !readFile(QStringLiteral("/proc/%1/stat").arg(pid)).contains(") Z ");
    }
    void stopLauncher() {
        const qint64 pid = launcherPid();
        if (pid > 0) {
            ::kill(pid_t(pid), SIGKILL);
        }
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// Every log line of the run, plain and structured.
class LogLines {
public:
    LogLines() {
        m_id = platform::Log::addHook([this](const platform::LogRecord& record) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.append(record.message);
        });
    }
    ~LogLines() { platform::Log::removeHook(m_id); }
    QStringList lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }
    int count(const QString& text) const {
        int n = 0;
        for (const QString& line : lines()) {
            n += line.contains(text) ? 1 : 0;
        }
        return n;
    }
    bool contains(const QString& text) const { return count(text) > 0; }
    // The position of the first line holding the text, -1 when none does.
    int indexOf(const QString& text) const {
        const QStringList all = lines();
        for (int i = 0; i < all.size(); ++i) {
            if (all.at(i).contains(text)) {
                return i;
            }
        }
        return -1;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    int m_id = 0;
};

// The splash of a launch here walks its road to an alert: nothing answers at
// the probe host, or the backend (127.0.0.1:1) refuses the account. The alert
// is application-modal: it closes open menus and takes the focus when it comes.
inline bool waitForSplashAlert() {
    return QTest::qWaitFor(
        [] {
            platform::Alert* alert = platform::Alert::current();
            return alert && alert->box() && alert->box()->isVisible();
        },
        20000);
}

// Alerts left by a case's splash (they belong to no window and outlive the
// delegate), so none blocks the next case's window.
inline void closeLeftAlerts() {
    while (platform::Alert* alert = platform::Alert::current()) {
        delete alert;
    }
}

// The width of the tray owner's panel (trayer), which grows with each icon.
inline int trayPanelWidth() {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("panel")});
    if (!info.waitForFinished(10000)) {
        info.kill();
        info.waitForFinished(2000);
        return -1;
    }
    const QRegularExpression width(QStringLiteral("Width: (\\d+)"));
    const auto match = width.match(QString::fromUtf8(info.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace apptest
