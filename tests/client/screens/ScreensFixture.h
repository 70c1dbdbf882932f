#pragma once

// Shared pieces of the screen tests: a bundle of the build's resources with a
// configuration of the test's own, provider-api as a real process (over HTTPS
// with a test CA, or plain HTTP where the client's built-in probe host asks
// for it), a capture of every log line, and helpers to find and press alerts.

#include "Alert.h"
#include "Bundle.h"
#include "home/HomeVC.h"
#include "Log.h"
#include "mainpanel/HomeMainPanelVC.h"
#include "NotificationCenter.h"
#include "URLSession.h"
#include "Window.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <mutex>

namespace screenstest {

inline bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// "<dir>/Test.app": the build bundle's resources (linked), its own
// configuration lists naming `hostUrl`, and optionally an OpenVPN client of
// the test's choice. It becomes the main bundle.
class ScreensBundle {
public:
    explicit ScreensBundle(const QString& hostUrl) {
        m_path = m_dir.path() + QStringLiteral("/Test.app");
        const QString built = QStringLiteral(VPN_BUNDLE_DIR "/Contents");
        QDir().mkpath(resources());
        QFile::link(built + QStringLiteral("/Info.plist"),
                    m_path + QStringLiteral("/Contents/Info.plist"));
        const QStringList entries = QDir(built + QStringLiteral("/Resources"))
                                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            if (entry.endsWith(QLatin1String("Config.plist")) ||
                entry == QLatin1String("ovpncli")) {
                continue;
            }
            QFile::link(built + QStringLiteral("/Resources/") + entry,
                        resources() + QLatin1Char('/') + entry);
        }
        setHost(hostUrl);
        platform::Bundle::setMainBundlePath(m_path);
    }
    ~ScreensBundle() { platform::Bundle::setMainBundlePath(QString()); }

    QString path() const { return m_path; }
    QString resources() const { return m_path + QStringLiteral("/Contents/Resources"); }

    void setHost(const QString& hostUrl) {
        const QByteArray host = hostUrl.toUtf8();
        writeFile(resources() + QStringLiteral("/CommonConfig.plist"),
                  plist("<key>Host URL</key><string>" + host +
                        "</string>"
                        "<key>Localizations</key><array><string>en</string><string>de</string>"
                        "<string>fr</string><string>es</string><string>it</string>"
                        "<string>ru</string></array>"));
        writeFile(resources() + QStringLiteral("/ReleaseConfig.plist"),
                  plist("<key>Host URL</key><string>" + host + "</string>"));
    }
    // The OpenVPN client that the engine starts through sudo.
    bool installClient(const QString& program) {
        const QString target = resources() + QStringLiteral("/ovpncli");
        QFile::remove(target);
        return QFile::copy(program, target) &&
               QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner);
    }

private:
    static QByteArray plist(const QByteArray& dictBody) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
               "\"-//Apple//DTD PLIST 1.0//EN\" "
               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist "
               "version=\"1.0\"><dict>" +
               dictBody + "</dict></plist>\n";
    }
    QTemporaryDir m_dir;
    QString m_path;
};

// provider-api as a real process.
class ProviderStandIn {
public:
    ~ProviderStandIn() { stop(); }

    // Over HTTPS with the certificate of `pki` (made by make-test-pki), or
    // plain HTTP when `pki` is empty; port 0 takes any free port.
    bool start(int port, const QString& pki, const QStringList& options = QStringList()) {
        QStringList arguments{QStringLiteral("--port"), QString::number(port),
                              QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("--test-control")};
        if (!pki.isEmpty()) {
            arguments << QStringLiteral("--cert") << pki + QStringLiteral("/server.crt")
                      << QStringLiteral("--key") << pki + QStringLiteral("/server.key");
        }
        arguments << options;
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
    void stop() {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
        m_log += m_process.readAllStandardError();
    }
    QString url() const { return m_url; }
    int port() const { return QUrl(m_url).port(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Its request lines so far (method, route name and status).
    QByteArray requestLog() {
        m_log += m_process.readAllStandardError();
        return m_log;
    }
    int requestCount(const QByteArray& route) { return requestLog().count(" " + route + " "); }

    // Sets one operation's fault ({"op": ..., "status": ..., "body": ..., "delayMs": ...});
    // an empty text clears them all. True once the provider has taken it.
    bool setFault(const QByteArray& faultJson) {
        platform::URLRequest request(QUrl(m_url + QStringLiteral("/_test/faults")));
        request.setHttpMethod(faultJson.isEmpty() ? "DELETE" : "POST");
        request.setHttpBody(faultJson);
        request.setValue("application/json", "Content-Type");
        auto done = std::make_shared<int>(0); // 1 taken, -1 refused
        platform::URLSession::sharedSession()->dataTask(
            request, [done](QByteArray body, platform::URLResponse, platform::Error) {
                *done = body.contains("\"ok\"") ? 1 : -1;
            });
        return QTest::qWaitFor([&] { return *done != 0; }, 10000) && *done == 1;
    }

private:
    QProcess m_process;
    QString m_url;
    QByteArray m_log;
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
    int count(const QString& text) const {
        int n = 0;
        for (const QString& line : lines()) {
            n += line == text ? 1 : 0;
        }
        return n;
    }
    bool contains(const QString& text) const { return count(text) > 0; }
    void clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
    int m_id = 0;
};

// The alert shown now, once its dialog is on screen; null when none comes.
inline platform::Alert* waitForAlert(int timeoutMs = 20000) {
    platform::Alert* alert = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            alert = platform::Alert::current();
            return alert && alert->box() && alert->box()->isVisible();
        },
        timeoutMs);
    return shown ? alert : nullptr;
}

inline QStringList buttonTitles(platform::Alert* alert) {
    QStringList titles;
    for (QAbstractButton* button : alert->buttons()) {
        titles << button->text();
    }
    return titles;
}

// Presses the alert's button of that title; false when it has none.
inline bool press(platform::Alert* alert, const QString& title) {
    for (QAbstractButton* button : alert->buttons()) {
        if (button->text() == title) {
            button->click();
            return true;
        }
    }
    return false;
}

// Runs the main queue until nothing more is queued: every look's queued steps.
inline void drainMainQueue() {
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Makes a test PKI in `folder` and trusts its CA; the folder of the PKI.
inline QString makeTrustedPki(const QString& folder) {
    const QString pki = folder + QStringLiteral("/pki");
    if (QProcess::execute(QStringLiteral(VPN_SOURCE_DIR "/tests/support/make-test-pki"), {pki}) !=
            0 ||
        !platform::URLSession::addTrustedCertificatesFromPemFile(pki + QStringLiteral("/ca.crt"))) {
        return QString();
    }
    return pki;
}

// The server list of the tests: Testland is the default country.
inline QByteArray countriesData() {
    return R"([
      {"id": 1, "countryNumeric": 756, "continent": "Europe", "countryIso": "CH",
       "countryName": "Testland", "enabled": true, "isDefault": true, "serverAddress": "10.8.77.1",
       "endpoint": {"host": "127.0.0.1", "port": 21194, "proto": "udp"}},
      {"id": 2, "countryNumeric": 840, "continent": "North America", "countryIso": "US",
       "countryName": "Otherland", "enabled": true, "isDefault": false,
       "serverAddress": "10.8.78.1", "endpoint": {"host": "127.0.0.1", "port": 21195, "proto": "udp"}}
    ])";
}

// The client's main window with the home container as its content, as the
// splash leaves it.
class HomeWindow {
public:
    HomeWindow()
        : m_window(new platform::Window(QSize(522, 319))) {
        m_listsToken = platform::NotificationCenter::defaultCenter()->addObserver(
            QStringLiteral("NOTIFICATION_CLUSTERS_LOADED"), &m_context,
            [this](const platform::Notification&) { ++m_lists; });
        m_home = new HomeVC;
        m_window->setContentView(m_home);
        m_window->show();
    }
    ~HomeWindow() { platform::NotificationCenter::defaultCenter()->removeObserver(m_listsToken); }
    // Waits for the panel's first country list and the steps it queues.
    bool waitForFirstList() {
        const bool loaded = QTest::qWaitFor([this] { return m_lists > 0; }, 20000);
        drainMainQueue();
        return loaded;
    }
    platform::Window* window() const { return m_window.get(); }
    HomeVC* home() const { return m_home; }
    HomeMainPanelVC* panel() const { return m_home ? m_home->mainPanelVC() : nullptr; }
    // As "APP_RESTART" drops the window.
    void drop() { m_window.reset(); }

private:
    QObject m_context;
    platform::NotificationCenter::Token m_listsToken = 0;
    int m_lists = 0;
    std::unique_ptr<platform::Window> m_window;
    QPointer<HomeVC> m_home;
};

} // namespace screenstest
