// The engine as a desktop user runs it, for the whole-program test: a
// program that the test starts as its normal test user and drives by lines on
// standard input; it answers on standard output.
//
// Commands:
//   bundle PATH             the main bundle (the installed one)
//   trust PEMFILE           trust the provider's test CA
//   credentials USER PASS   store the VPN account (base64 values) in the keychain
//   connect COUNTRY         the main panel's road: server list, the country's
//                           configuration, start
//   start CONFIG COUNTRY    start with this configuration text (base64)
//   stop                    the stop, waited for: "stopped OUTCOME" once it has returned
//   stop-async              the stop that returns at once: "stop-returned",
//                           later "stop-finished OUTCOME"
//   store-state N           stores the state N, as an earlier process left it
//   settle                  the start's settling of an earlier run: "settled
//                           OUTCOME", or "settled none" when there was nothing to do
//   engine                  "engine STATE MAYBEALIVE" (the engine's state now)
//   files                   "files NAME/NAME/..." of the engine's temporary folder
//   quit
// Events: "state N" (the callback, from any thread), "signal N main|other"
// (the Qt signal), "log LINE" (every log line), "error TEXT".
#include "AppStorageManager.h"
#include "Bundle.h"
#include "Log.h"
#include "TemporaryDirectory.h"
#include "URLSession.h"
#include "ZRVPNManager.h"
#include "ZRVPNStatus.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaEnum>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex g_outputMutex;

void say(const QString& line) {
    std::lock_guard<std::mutex> lock(g_outputMutex);
    QString clean = line;
    clean.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stdout, "%s\n", clean.toUtf8().constData());
    std::fflush(stdout);
}

QString outcomeName(ZRVPNManager::StopOutcome outcome) {
    return QString::fromLatin1(
        QMetaEnum::fromType<ZRVPNManager::StopOutcome>().valueToKey(int(outcome)));
}

QString decoded(const QString& base64) {
    return QString::fromUtf8(QByteArray::fromBase64(base64.toLatin1()));
}

void connectTo(const QString& countryName) {
    ZRVPNManager* engine = ZRVPNManager::sharedManager();
    engine->getCountries([engine, countryName](const ZRVPNCountryList& countries,
                                               const platform::Error& error) {
        ZRVPNCountryPtr chosen;
        for (const ZRVPNCountryPtr& country : countries) {
            if (country->countryName() == countryName) {
                chosen = country;
            }
        }
        if (!error.isNull() || !chosen) {
            say(QStringLiteral("error no country %1").arg(countryName));
            return;
        }
        engine->setCurrentCountry(chosen);
        engine->getCountryVPNConfig(
            chosen->countryId(), [engine, chosen](const QString& config, const QString&,
                                                  const platform::Error& configError) {
                if (!configError.isNull()) {
                    say(QStringLiteral("error no configuration"));
                    return;
                }
                chosen->setOvpn(config);
                engine->startVPNConnectionWithConfigContent(chosen->ovpn(), chosen->countryName());
            });
    });
}

void handle(const QString& line) {
    const QStringList words = line.split(QLatin1Char(' '));
    const QString command = words.value(0);
    ZRVPNManager* engine = ZRVPNManager::sharedManager();
    if (command == QLatin1String("bundle")) {
        platform::Bundle::setMainBundlePath(line.mid(7));
        say(QStringLiteral("ok"));
    } else if (command == QLatin1String("trust")) {
        say(platform::URLSession::addTrustedCertificatesFromPemFile(line.mid(6))
                ? QStringLiteral("ok")
                : QStringLiteral("error cannot trust"));
    } else if (command == QLatin1String("credentials")) {
        AppStorageManager::sharedManager()->storeVPNCredentials(decoded(words.value(1)),
                                                                decoded(words.value(2)));
        say(QStringLiteral("ok"));
    } else if (command == QLatin1String("connect")) {
        connectTo(line.mid(8));
    } else if (command == QLatin1String("start")) {
        engine->startVPNConnectionWithConfigContent(decoded(words.value(1)),
                                                    line.section(QLatin1Char(' '), 2));
    } else if (command == QLatin1String("stop")) {
        say(QStringLiteral("stopped ") + outcomeName(engine->stopVPNConnectionAndWait()));
    } else if (command == QLatin1String("stop-async")) {
        engine->stopVPNConnection([](ZRVPNManager::StopOutcome outcome) {
            say(QStringLiteral("stop-finished ") + outcomeName(outcome));
        });
        say(QStringLiteral("stop-returned"));
    } else if (command == QLatin1String("store-state")) {
        AppStorageManager::sharedManager()->storeVPNStatus(
            static_cast<ZRVPNStatus>(words.value(1).toInt()));
        say(QStringLiteral("ok"));
    } else if (command == QLatin1String("settle")) {
        const bool begun = engine->settleEarlierRun([](ZRVPNManager::StopOutcome outcome) {
            say(QStringLiteral("settled ") + outcomeName(outcome));
        });
        if (!begun) {
            say(QStringLiteral("settled none"));
        }
    } else if (command == QLatin1String("engine")) {
        say(QStringLiteral("engine %1 %2")
                .arg(engine->currentStatus())
                .arg(engine->earlierRunMayBeAlive() ? 1 : 0));
    } else if (command == QLatin1String("files")) {
        const QString folder = platform::TemporaryDirectory::path();
        say(QStringLiteral("files ") +
            QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).join('/'));
    } else if (command == QLatin1String("quit")) {
        QCoreApplication::quit();
    } else {
        say(QStringLiteral("error unknown command"));
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    platform::Log::addHook(
        [](const platform::LogRecord& record) { say(QStringLiteral("log ") + record.message); });
    ZRVPNManager* engine = ZRVPNManager::sharedManager();
    engine->setOnConnectionStateChange(
        [](int state) { say(QStringLiteral("state %1").arg(state)); });
    QObject::connect(engine, &ZRVPNManager::connectionStateChanged, &app, [&app](int state) {
        const bool main = QThread::currentThread() == app.thread();
        say(QStringLiteral("signal %1 %2")
                .arg(state)
                .arg(main ? QStringLiteral("main") : QStringLiteral("other")));
    });

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<int>(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            handle(line);
        }
    });
    say(QStringLiteral("ready"));
    return app.exec();
}
