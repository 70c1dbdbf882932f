// The client's reading of the provider's JSON replies: label settings, account
// creation, install event, the server list and a country's configuration.
// Any body reads without fault; a reply without error holds every key its
// request needs; what reaches a file name or the configuration stays in its
// place.
#include "BackendRequest.h"
#include "FuzzSupport.h"
#include "Json.h"
#include "Log.h"
#include "ZRIdentityServer.h"
#include "ZRVPNConfigFiles.h"
#include "ZRVPNCountry.h"

namespace {

const QString kCredentials = QStringLiteral("/run/user/1000/vpn/auth.txt");

bool hasKeys(const QJsonDocument& document, const QStringList& keys) {
    if (!document.isObject()) {
        return false;
    }
    for (const QString& key : keys) {
        if (!document.object().contains(key)) {
            return false;
        }
    }
    return true;
}

// The server list as the engine reads it: the objects of a top-level array.
void readServerList(const QByteArray& body) {
    platform::Error error;
    const QJsonDocument document = BackendRequest::parseArray(body, QStringLiteral("f"), &error);
    FUZZ_CHECK(document.isArray() == error.isNull());
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject()) {
            continue;
        }
        const ZRVPNCountryPtr country =
            ZRVPNCountry::initWithDictionary(element.toObject().toVariantMap());
        const QString fileName = ZRVPNConfigFiles::configFileName(country->countryName());
        FUZZ_CHECK(!fileName.contains(QLatin1Char('/')));
        FUZZ_CHECK(fileName.startsWith(QLatin1String("ZR_VPN_")));
        FUZZ_CHECK(ZRVPNConfigFiles::isEngineFileName(fileName));
    }
}

// A country's configuration as the engine reads and rewrites it.
void readCountryConfig(const QByteArray& body) {
    const QJsonDocument document = platform::Json::parse(body);
    if (!document.isObject()) {
        return;
    }
    const QString config = platform::Json::string(document.object(), QStringLiteral("ovpn"));
    const QString written = ZRVPNConfigFiles::configWithCredentialsPath(config, kCredentials);
    FUZZ_CHECK(written.count(QStringLiteral("auth-user-pass ") + kCredentials) ==
               config.count(QStringLiteral("auth-user-pass")));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzz::bytes(data, size);
    const platform::Error none;

    const auto labels = ZRIdentityServer::readLabelSettings(body, none);
    if (labels.error.isNull()) {
        FUZZ_CHECK(
            hasKeys(labels.body, {QStringLiteral("support"), QStringLiteral("linkafterinstall"),
                                  QStringLiteral("linkafteruninstall")}));
    }
    const auto account = ZRIdentityServer::readRegisterVpn(body, none);
    if (account.error.isNull()) {
        FUZZ_CHECK(hasKeys(platform::Json::parse(body),
                           {QStringLiteral("success"), QStringLiteral("message"),
                            QStringLiteral("username"), QStringLiteral("password")}));
    }
    const auto event = ZRIdentityServer::readInstallEvent(body, none);
    if (event.error.isNull()) {
        FUZZ_CHECK(hasKeys(event.body, {QStringLiteral("sent")}));
    }
    readServerList(body);
    readCountryConfig(body);
    return 0;
}
