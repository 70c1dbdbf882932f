#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

namespace platform {

// The answer to a URL load: the HTTP status (0 when there was none), the
// headers and the URL that answered (after redirects).
class URLResponse {
public:
    URLResponse() = default;
    URLResponse(const QUrl& url, int statusCode,
                const QList<QPair<QByteArray, QByteArray>>& headers)
        : m_url(url)
        , m_statusCode(statusCode)
        , m_headers(headers) {}

    bool isNull() const { return m_statusCode == 0; }
    QUrl url() const { return m_url; }
    int statusCode() const { return m_statusCode; }
    QList<QPair<QByteArray, QByteArray>> allHeaderFields() const { return m_headers; }
    QByteArray valueForHTTPHeaderField(const QByteArray& field) const {
        for (const auto& header : m_headers) {
            if (header.first.compare(field, Qt::CaseInsensitive) == 0) {
                return header.second;
            }
        }
        return QByteArray();
    }

private:
    QUrl m_url;
    int m_statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> m_headers;
};

} // namespace platform
