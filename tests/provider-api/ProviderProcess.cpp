#include "ProviderProcess.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QRegularExpression>

ProviderProcess::~ProviderProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

QString ProviderProcess::program() {
    return QStringLiteral(VPN_BINARY_DIR "/provider-api/provider-api");
}

bool ProviderProcess::start(const QStringList& options, int port) {
    // A test's own leak check settings are not the server's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LSAN_OPTIONS"));
    process_.setProcessEnvironment(environment);
    process_.start(program(), QStringList(options)
                                  << QStringLiteral("--port") << QString::number(port));
    if (!process_.waitForStarted(5000))
        return false;
    static const QRegularExpression ready(
        QStringLiteral("^provider-api: listening on (https?://127\\.0\\.0\\.1:([0-9]+))$"));
    QDeadlineTimer deadline(10000);
    QByteArray out;
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        if (process_.canReadLine() || process_.waitForReadyRead(int(deadline.remainingTime()))) {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                const QRegularExpressionMatch match = ready.match(line);
                if (match.hasMatch()) {
                    url_ = match.captured(1);
                    port_ = match.captured(2).toInt();
                    return true;
                }
            }
        }
    }
    return false;
}

bool ProviderProcess::stop() {
    process_.terminate();
    if (!process_.waitForFinished(10000))
        return false;
    return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

QByteArray ProviderProcess::standardError() {
    stderr_ += process_.readAllStandardError();
    return stderr_;
}
