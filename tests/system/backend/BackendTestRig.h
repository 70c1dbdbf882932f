#pragma once

#include <memory>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A whole-program run of corvashelm inside backend-test-world (which provides
// the network, the OpenVPN server and the test CA): an application directory
// with the real openvpn, a data directory and the launcher quillonboot with a
// pipe on its standard input.
class BackendTestRig {
public:
    static QString user();
    static QString password();

    // Runs this program again inside backend-test-world; returns its status.
    static int runInWorld(int argc, char* argv[]);

    BackendTestRig();
    ~BackendTestRig();

    // Builds the directories; false with error() set when something is missing.
    bool setUp();
    QString error() const { return m_error; }

    QString appDir() const { return m_appDir; }
    QString dataDir() const { return m_dataDir; }
    QString baseDir() const { return m_base.path(); }

    // runAs: a command that runs the launcher as another user (empty: as the
    // test's own user); launcher: another copy of quillonboot.
    bool startLauncher(const QStringList& runAs = {}, const QString& launcher = QString());
    // Writes a line to the launcher's standard input.
    void writeLauncherInput(const QByteArray& bytes);
    bool waitLauncherFinished(int timeoutMs);
    QProcess* launcher() { return m_launcher.get(); }
    void stopLauncher(); // "quit", then a kill if it does not end

    // Process ids of openvpn clients (not the test server) and of corvashelm.
    static QList<qint64> openVpnClients();
    static QList<qint64> processesNamed(const QString& name);
    static bool waitNoOpenVpnClient(int timeoutMs);

private:
    QTemporaryDir m_base;
    QString m_appDir;
    QString m_dataDir;
    QString m_error;
    std::unique_ptr<QProcess> m_launcher;
};
