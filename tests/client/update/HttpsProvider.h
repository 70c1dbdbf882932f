#pragma once

#include "ProviderProcess.h"
#include "URLSession.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// provider-api over HTTPS as the client tests use it: a test PKI made at test
// time whose CA the URL loader trusts, the process, and its fault control.
class HttpsProvider {
public:
    // Makes the PKI in <folder>/pki, trusts its CA and starts provider-api
    // with its certificate, the options and the fault control.
    bool start(const QString& folder, const QStringList& options);
    QString url() const { return m_process.url(); }

    // Sets one operation's fault ({"op", "status", "body", "delayMs", "drop"});
    // an empty object clears them all. True once the provider has taken it.
    bool setFault(const QJsonObject& fault);

private:
    ProviderProcess m_process;
    platform::URLSession m_control;
};
