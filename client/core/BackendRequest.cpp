/*
 * Builds backend URLs from encoded parts, wraps them as GET requests and reads the JSON bodies
 * that come back. Both parse methods go through parseAs, which checks the top-level type and folds
 * every failure into the one error made by deserializeError. A refused path value shows up as an
 * invalid QUrl, so callers need to check the URL before they make a request of it.
 */
#include "BackendRequest.h"

#include "ErrorZRIdentity.h"
#include "Json.h"

using platform::Error;

// Everything but letters, digits and "-._~" is encoded, so "a/b c" becomes "a%2Fb%20c" and cannot
// split the path. The result is plain ASCII, which makes Latin-1 enough.
QString BackendRequest::pathSegment(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QUrl BackendRequest::url(const QString& host, const QString& path, const QStringList& segments,
                         const QueryItems& query) {
    QString text = host + path;
    for (int i = 0; i < segments.size(); ++i) {
        const QString& value = segments.at(i);
        // QUrl decodes "%2E" again, so dot segments cannot be sent as values.
        if (value == QLatin1String(".") || value == QLatin1String("..")) {
            return QUrl();
        }
        // Only the first value may reuse a slash that ends the path. Later ones add their own, so
        // that an empty value keeps its place: "/x" with "" and "b" gives "/x//b".
        if (i > 0 || !text.endsWith(QLatin1Char('/'))) {
            text += QLatin1Char('/');
        }
        text += pathSegment(value);
    }
    for (int i = 0; i < query.size(); ++i) {
        text += QLatin1Char(i == 0 ? '?' : '&');
        text += pathSegment(query.at(i).first) + QLatin1Char('=') + pathSegment(query.at(i).second);
    }
    return QUrl(text, QUrl::TolerantMode);
}

platform::URLRequest BackendRequest::request(const QUrl& url, int cachePolicy) {
    platform::URLRequest request(url, cachePolicy, Timeout);
    request.setHttpMethod("GET");
    return request;
}

namespace {
// Writes *error on success too, clearing an earlier one, so the pointer must not be null.
QJsonDocument parseAs(const QByteArray& body, const QString& requestName, bool wantObject,
                      Error* error) {
    Error parserError;
    const QJsonDocument document = platform::Json::parse(body, &parserError);
    // Valid JSON of the other type fails as well: "[]" where an object is wanted gives a null
    // document and the error.
    const bool right = wantObject ? document.isObject() : document.isArray();
    if (right) {
        *error = Error();
        return document;
    }
    *error = BackendRequest::deserializeError(requestName, parserError);
    return QJsonDocument();
}
} // namespace

QJsonDocument BackendRequest::parseObject(const QByteArray& body, const QString& requestName,
                                          Error* error) {
    return parseAs(body, requestName, true, error);
}

QJsonDocument BackendRequest::parseArray(const QByteArray& body, const QString& requestName,
                                         Error* error) {
    return parseAs(body, requestName, false, error);
}

Error BackendRequest::deserializeError(const QString& requestName, const Error& parserError) {
    return Error::withDescription(
        ErrorZRIdentity::IdentityErrorDomain, -1,
        QStringLiteral("Deserialize response body failed for request '%1'.").arg(requestName),
        parserError);
}
