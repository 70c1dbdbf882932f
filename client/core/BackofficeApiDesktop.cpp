/*
 * Asks the backend which IP address and country it sees for this machine and passes the answer to
 * a callback. checkMyLocation claims an atomic flag, sends the request, and lets the session's
 * callback release the flag, read the reply and post the result to the main queue. readLocation
 * does the reading without network or shared state, so it can be run on a given body and error
 * alone.
 */
#include "BackofficeApiDesktop.h"

#include "AppConfig.h"
#include "BackendRequest.h"
#include "Json.h"
#include "MainQueue.h"
#include "URLSession.h"

#include <atomic>

using platform::Error;
using platform::Json;

const QString BackofficeApiDesktop::AlreadyCalled = QStringLiteral("Already called");

namespace {

// Set from a lookup's send until its answer; the only state shared with the loader thread.
std::atomic<bool> lookupInFlight{false};

} // namespace

void BackofficeApiDesktop::checkMyLocation(LocationCompletion completion) {
    // exchange() tests and claims in one step, so two threads calling at the same moment cannot
    // both send.
    if (lookupInFlight.exchange(true)) {
        if (completion) {
            completion(QString(), QString(), QString(), AlreadyCalled);
        }
        return;
    }
    const QUrl url =
        BackendRequest::url(AppConfig::hostUrl(), QStringLiteral("/api1/helper/iptocountry"), {});
    platform::URLSession::sharedSession()->dataTask(
        BackendRequest::request(url, platform::URLRequest::UseProtocolCachePolicy),
        [completion](const QByteArray& data, const platform::URLResponse&, const Error& error) {
            // Released before the result is posted, so a completion that starts a new lookup is
            // not turned away because of its own.
            lookupInFlight.store(false);
            const LocationReply reply = readLocation(data, error);
            // The reply is captured by value because this callback may have returned before the
            // main queue runs the block.
            platform::MainQueue::async([completion, reply] {
                if (completion) {
                    completion(reply.ip, reply.countryCode, reply.countryName,
                               reply.error.isNull() ? QString() : reply.error.debugDescription());
                }
            });
        });
}

BackofficeApiDesktop::LocationReply
BackofficeApiDesktop::readLocation(const QByteArray& body, const Error& transportError) {
    LocationReply reply;
    // A transport error wins, and the body is then not looked at.
    if (!transportError.isNull()) {
        reply.error = transportError;
        return reply;
    }
    Error parserError;
    const QJsonDocument document = Json::parse(body, &parserError);
    if (!document.isObject()) {
        reply.error = deserializeError(parserError);
        return reply;
    }
    const QJsonObject object = document.object();
    // A null or a value of another type counts as absent; an empty text is a text.
    const auto read = [&object](const QString& key, QString* value) {
        const QJsonValue found = object.value(key);
        if (!found.isString()) {
            return false;
        }
        *value = found.toString();
        // Null is kept to mean "not found", so a text that was found must not be null.
        if (value->isNull()) {
            *value = QStringLiteral("");
        }
        return true;
    };
    const bool hasIp = read(QStringLiteral("ip"), &reply.ip);
    const bool hasCountry = read(QStringLiteral("country"), &reply.countryCode);
    // The result is ignored because the country name is optional.
    read(QStringLiteral("countryName"), &reply.countryName);
    // Fields already read stay in the reply beside the error: {"country":"FR"} gives the code
    // "FR", a null ip and the parse error.
    if (!hasIp || !hasCountry) {
        reply.error = parseError();
    }
    return reply;
}

Error BackofficeApiDesktop::parseError() {
    return Error::withDescription(Error::URLErrorDomain, -1,
                                  QStringLiteral("Parse response failed."));
}

Error BackofficeApiDesktop::deserializeError(const Error& parserError) {
    return Error::withDescription(Error::URLErrorDomain, -1,
                                  QStringLiteral("Deserialize response failed."), parserError);
}
