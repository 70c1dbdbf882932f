#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "FaultPlan.h"

// Command-line options of provider-api.
struct ProviderOptions {
    int port = 18080;
    QString bind = QStringLiteral("127.0.0.1");
    QString certFile;
    QString keyFile;
    QString dataFile;
    QString accountsFile;
    QString vpnCaFile;
    QString latestVersion = QStringLiteral("2.1.45");
    QString packageFile;
    QString signingKeyFile;
    FaultMap faults;
    bool testControl = false;
    bool help = false;

    bool useTls() const { return !certFile.isEmpty(); }
};

// Parses the arguments (without the program name). On failure returns false
// and sets error to a message naming the option.
bool parseProviderOptions(const QStringList& args, ProviderOptions& options, QString& error);

// True for 127.0.0.0/8, ::1 and "localhost".
bool isLoopbackAddress(const QString& address);

QString providerUsage();
