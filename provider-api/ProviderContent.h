#pragma once

#include <QByteArray>
#include <QString>

#include "ProviderData.h"

struct ProviderOptions;

// Everything provider-api serves besides the accounts, read once at start.
struct ProviderContent {
    ProviderData data;
    QByteArray vpnCa;
    QString latestVersion;
    // The package is served from its file in pieces, never read whole.
    bool hasPackage = false;
    QString packageFile;
    qint64 packageSize = 0;
    bool hasSignature = false;
    QByteArray signature;
};

// Reads the files that the options name; the error names the option and the file.
bool loadProviderContent(const ProviderOptions& options, ProviderContent& content, QString& error);
