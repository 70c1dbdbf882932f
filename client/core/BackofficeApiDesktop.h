#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The real location: the public IP address of this machine and its country, as
// the backend sees them ("/api1/helper/iptocountry" on "Host URL"). One lookup
// at a time.
class BackofficeApiDesktop {
public:
    // Called once per call: on the main queue with the values (null where not
    // found) and the error's full description text (null on success); or, when a
    // lookup is already in flight, at once, inside the call, with the error text
    // "Already called" and nothing sent.
    using LocationCompletion = std::function<void(QString ip, QString countryCode,
                                                  QString countryName, QString errorText)>;

    static const QString AlreadyCalled; // "Already called"

    static void checkMyLocation(LocationCompletion completion);

    // What a reply yields (read on the loader thread).
    struct LocationReply {
        QString ip;
        QString countryCode;
        QString countryName;
        platform::Error error;
    };
    static LocationReply readLocation(const QByteArray& body,
                                      const platform::Error& transportError);

    // NSURLErrorDomain -1 "Parse response failed." / "Deserialize response failed.".
    static platform::Error parseError();
    static platform::Error deserializeError(const platform::Error& parserError);

private:
    BackofficeApiDesktop() = delete;
};
