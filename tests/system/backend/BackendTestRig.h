#pragma once

#include <memory>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A whole-program run of corvashelm inside backend-test-world (which provides
// the network, the OpenVPN server, the test CA and a /run of its own): the
// launcher quillonboot and the service copied into a program folder of root's
// with what the service runs beside them (a copy of the real openvpn, the CA,
// the up and down scripts, tun.kext), as the bundle's resources hold them; the
// service's data folder is its own /run/corvashelm. The launcher runs with a
// pipe on its standard input.
class BackendTestRig {
public:
    static QString user();
    static QString password();

    // Runs this program again inside backend-test-world; returns its status.
    static int runInWorld(int argc, char* argv[]);

    BackendTestRig();
    ~BackendTestRig();

    // Builds the program folder (in a fresh folder under /tmp that every user
    // may enter, or in programFolder); false with error() set when something
    // is missing.
    bool setUp(const QString& programFolder = QString());
    QString error() const { return m_error; }

    // The folders the service keeps, as the handshake names them.
    QString appDir() const { return m_appDir; }
    QString dataDir() const;
    // A folder of the test's own beside the program folder.
    QString baseDir() const { return m_base.path(); }

    // runAs: a command that runs the launcher as another user (empty: as the
    // test's own user); launcher: another quillonboot than the program folder's.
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
    QTemporaryDir m_base{QStringLiteral("/tmp/zmr-rig-XXXXXX")};
    QString m_appDir;
    QString m_error;
    std::unique_ptr<QProcess> m_launcher;
};
