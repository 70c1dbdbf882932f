#pragma once

// Shared pieces of the engine tests: a bundle folder of their own, the
// provider stand-in as a real process, a recorder of reported states and a
// capture of every log line.

#include "Bundle.h"
#include "Log.h"
#include "StandInStops.h"
#include "URLSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <mutex>
#include <signal.h>

namespace enginetest {

inline bool writeFile(const QString& path, const QByteArray& data, int mode = 0644) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size()) {
        return false;
    }
    file.close();
    return QFile::setPermissions(
        path, QFileDevice::Permissions((mode & 0400 ? QFileDevice::ReadOwner : 0) |
                                       (mode & 0200 ? QFileDevice::WriteOwner : 0) |
                                       (mode & 0100 ? QFileDevice::ExeOwner : 0) |
                                       (mode & 0040 ? QFileDevice::ReadGroup : 0) |
                                       (mode & 0010 ? QFileDevice::ExeGroup : 0) |
                                       (mode & 0004 ? QFileDevice::ReadOther : 0) |
                                       (mode & 0001 ? QFileDevice::ExeOther : 0)));
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "<dir>/Test.app" with an information dictionary, a "CommonConfig" with the
// host, and (optionally) an ovpncli; it becomes the main bundle.
class TestBundle {
public:
    explicit TestBundle(const QString& hostUrl = QStringLiteral("https://127.0.0.1:1")) {
        m_path = m_dir.path() + QStringLiteral("/Test.app");
        QDir().mkpath(resources());
        writeFile(m_path + QStringLiteral("/Contents/Info.plist"),
                  plist("<key>CFBundleIdentifier</key><string>vaz.urozereder.udu.vav</string>"
                        "<key>CFBundleShortVersionString</key><string>2.1</string>"
                        "<key>CFBundleVersion</key><string>45</string>"));
        setHost(hostUrl);
        platform::Bundle::setMainBundlePath(m_path);
    }
    ~TestBundle() { platform::Bundle::setMainBundlePath(QString()); }

    QString path() const { return m_path; }
    QString resources() const { return m_path + QStringLiteral("/Contents/Resources"); }
    QString clientPath() const { return resources() + QStringLiteral("/ovpncli"); }
    void setHost(const QString& hostUrl) {
        writeFile(resources() + QStringLiteral("/CommonConfig.plist"),
                  plist("<key>Host URL</key><string>" + hostUrl.toUtf8() + "</string>"));
    }
    bool installClient(const QString& program) {
        QFile::remove(clientPath());
        return QFile::copy(program, clientPath()) &&
               QFile::setPermissions(clientPath(), QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner);
    }
    void removeClient() { QFile::remove(clientPath()); }

private:
    static QByteArray plist(const QByteArray& dictBody) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
               "\"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\"><dict>" +
               dictBody + "</dict></plist>\n";
    }
    QTemporaryDir m_dir;
    QString m_path;
};

// Every state the engine reports, from whichever thread reports it.
class StateRecorder {
public:
    std::function<void(int)> callback() {
        return [this](int state) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_states.append(state);
        };
    }
    QList<int> states() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_states;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_states.clear();
    }
    int last() const {
        const QList<int> s = states();
        return s.isEmpty() ? -1 : s.last();
    }
    bool waitForLast(int state, int timeoutMs) {
        return QTest::qWaitFor([&] { return last() == state; }, timeoutMs);
    }
    bool waitForCount(int count, int timeoutMs) {
        return QTest::qWaitFor([&] { return states().size() >= count; }, timeoutMs);
    }

private:
    mutable std::mutex m_mutex;
    QList<int> m_states;
};

// Every log line of the run, plain and structured.
class LogCapture {
public:
    LogCapture() {
        m_id = platform::Log::addHook([this](const platform::LogRecord& record) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.append(record.message);
        });
    }
    ~LogCapture() { platform::Log::removeHook(m_id); }
    QStringList lines() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }
    bool contains(const QString& text) const {
        for (const QString& line : lines()) {
            if (line.contains(text)) {
                return true;
            }
        }
        return false;
    }
    int count(const QString& text) const { return indexesOf(text).size(); }
    // The positions of the lines that hold the text, in order.
    QList<int> indexesOf(const QString& text) const {
        const QStringList all = lines();
        QList<int> found;
        for (int i = 0; i < all.size(); ++i) {
            if (all.at(i).contains(text)) {
                found.append(i);
            }
        }
        return found;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    int m_id = 0;
};

// Acknowledges every output chunk that the engine has read: once it has
// logged its N-th chunk, FOLDER/N exists. A stand-in client whose script
// begins with script() waits at each "ack" until all it wrote is read, so
// every write before an ack reaches the engine as a chunk of its own, however
// loaded the machine.
class ReadAcknowledger {
public:
    ReadAcknowledger() {
        m_id = platform::Log::addHook([this](const platform::LogRecord& record) {
            if (record.message.startsWith(QLatin1String("|ZRVPNManager| Output: "))) {
                QFile(m_dir.path() + QLatin1Char('/') + QString::number(++m_chunks))
                    .open(QIODevice::WriteOnly);
            }
        });
    }
    ~ReadAcknowledger() { platform::Log::removeHook(m_id); }
    QString script() const { return QStringLiteral("acks ") + m_dir.path() + QLatin1Char('\n'); }

private:
    QTemporaryDir m_dir;
    std::atomic<int> m_chunks{0};
    int m_id = 0;
};

inline bool processExists(qint64 pid) {
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
}

// The parent of process pid, 0 when it is gone.
inline qint64 parentOf(qint64 pid) {
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

// Process ids whose command name is the given one (the test namespace holds
// only ours). A child of a process of the same name is left out: a shell
// stand-in's subshell carries its name for a moment before it runs a command.
inline QList<qint64> processesNamed(const QString& name) {
    QList<qint64> result;
    const QByteArray wanted = name.toUtf8();
    const auto named = [&wanted](qint64 pid) {
        return readFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() == wanted;
    };
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && named(pid) && !named(parentOf(pid))) {
            result.append(pid);
        }
    }
    return result;
}

// Process ids whose program (argv[0]) is the given path. Other tests' stand-ins
// carry names like "openvpn" too (nested namespaces show up here), but they are
// scripts: their argv[0] is the shell.
inline QList<qint64> processesRunning(const QString& program) {
    QList<qint64> result;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric) {
            continue;
        }
        const QByteArray cmdline = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.split('\0').value(0) == QFile::encodeName(program)) {
            result.append(pid);
        }
    }
    return result;
}

using standin::clientsRunning;
using standin::stopCommandsRunning;

inline bool waitUntilNoProcessNamed(const QString& name, int timeoutMs) {
    return QTest::qWaitFor([&] { return processesNamed(name).isEmpty(); }, timeoutMs);
}

// provider-api as a real process over HTTPS.
class ProviderApi {
public:
    ~ProviderApi() { stop(); }

    bool start(const QStringList& arguments) {
        m_process.setProgram(QStringLiteral(VPN_BINARY_DIR "/provider-api/provider-api"));
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000) {
            if (m_process.canReadLine() || m_process.waitForReadyRead(200)) {
                const QByteArray line = m_process.readLine();
                const int at = line.indexOf("listening on ");
                if (at >= 0) {
                    m_url = QString::fromUtf8(line.mid(at + 13).trimmed());
                    return true;
                }
            }
            if (m_process.state() == QProcess::NotRunning) {
                return false;
            }
        }
        return false;
    }
    // A test PKI in work/pki, the countries of dataJson, the CA trusted by
    // the client; extra options after those.
    bool startWithTestPki(const QString& work, const QByteArray& dataJson,
                          const QStringList& extra = {}) {
        const QString pki = work + QStringLiteral("/pki");
        const QString data = work + QStringLiteral("/data.json");
        if (QProcess::execute(QStringLiteral(VPN_SOURCE_DIR "/tests/support/make-test-pki"),
                              {pki}) != 0 ||
            !writeFile(data, dataJson) ||
            !start(QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                               QStringLiteral("--cert"), pki + QStringLiteral("/server.crt"),
                               QStringLiteral("--key"), pki + QStringLiteral("/server.key"),
                               QStringLiteral("--data"), data, QStringLiteral("--vpn-ca"),
                               pki + QStringLiteral("/ca.crt")} +
                   extra)) {
            return false;
        }
        return platform::URLSession::addTrustedCertificatesFromPemFile(pki +
                                                                       QStringLiteral("/ca.crt"));
    }
    void stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(2000);
            }
        }
    }
    QString url() const { return m_url; }
    QByteArray errorOutput() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
    QString m_url;
};

} // namespace enginetest

namespace enginetest {

// One request on the shared session, waited for; false when it did not finish in time.
inline bool load(const platform::URLRequest& request, QByteArray* body,
                 platform::Error* error = nullptr, int timeoutMs = 15000) {
    struct Result {
        std::mutex mutex;
        bool done = false;
        QByteArray data;
        platform::Error error;
    };
    auto result = std::make_shared<Result>();
    platform::URLSession::sharedSession()->dataTask(
        request, [result](QByteArray data, platform::URLResponse, platform::Error err) {
            std::lock_guard<std::mutex> lock(result->mutex);
            result->data = data;
            result->error = err;
            result->done = true;
        });
    const bool finished = QTest::qWaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(result->mutex);
            return result->done;
        },
        timeoutMs);
    std::lock_guard<std::mutex> lock(result->mutex);
    if (body) {
        *body = result->data;
    }
    if (error) {
        *error = result->error;
    }
    return finished && result->error.isNull();
}

// Sets (or, with an empty body, clears) a fault of provider-api's test control.
inline bool setFault(const QString& baseUrl, const QByteArray& faultJson) {
    platform::URLRequest request(QUrl(baseUrl + QStringLiteral("/_test/faults")));
    request.setHttpMethod(faultJson.isEmpty() ? "DELETE" : "POST");
    request.setHttpBody(faultJson);
    request.setValue("application/json", "Content-Type");
    QByteArray body;
    return load(request, &body) && body.contains("\"ok\"");
}

} // namespace enginetest
