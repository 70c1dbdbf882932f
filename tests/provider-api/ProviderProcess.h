#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// A real provider-api process for the tests: started with the given options
// (plus --port, any free port unless given), ready once it has printed its
// listening line.
class ProviderProcess {
public:
    ProviderProcess() = default;
    ~ProviderProcess();

    static QString program();

    // Starts and waits (at most 10 s) for the ready line.
    bool start(const QStringList& options, int port = 0);
    // SIGTERM, then waits for the exit; true when it ended by itself with code 0.
    bool stop();

    int port() const { return port_; }
    QString url() const { return url_; }
    QByteArray standardError();

private:
    QProcess process_;
    QByteArray stderr_;
    QString url_;
    int port_ = 0;
};
