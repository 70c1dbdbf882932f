#pragma once

#include "Error.h"
#include "URLRequest.h"

#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

// The conventions that every backend request of the client shares: the URL on the
// configured host, a 60 s request on the shared session, and the reading of the
// JSON body into the request's deserialize error.
class BackendRequest {
public:
    using QueryItems = QList<QPair<QString, QString>>;
    static constexpr double Timeout = 60.0;

    // The host text followed by the path, each value as one percent-encoded path
    // segment, and the query with encoded values. A null value is an empty segment.
    // A value that is "." or ".." would move the path and gives an invalid URL.
    static QUrl url(const QString& host, const QString& path, const QStringList& segments,
                    const QueryItems& query = QueryItems());
    static QString pathSegment(const QString& value);

    static platform::URLRequest request(const QUrl& url, int cachePolicy);

    // Parses the body as JSON; *error becomes the request's -1 deserialize error when
    // the body is not JSON or not of the expected top-level type.
    static QJsonDocument parseObject(const QByteArray& body, const QString& requestName,
                                     platform::Error* error);
    static QJsonDocument parseArray(const QByteArray& body, const QString& requestName,
                                    platform::Error* error);
    // -1 "Deserialize response body failed for request 'name'." with the parser's error.
    static platform::Error deserializeError(const QString& requestName,
                                            const platform::Error& parserError);
};
