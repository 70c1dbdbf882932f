#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

namespace platform {

// What one URL load asks for. Headers keep their order; the time-out is the
// longest wait for more data, in seconds.
class URLRequest {
public:
    enum CachePolicy { UseProtocolCachePolicy = 0, ReloadIgnoringLocalCacheData = 1 };
    static constexpr double DefaultTimeoutInterval = 60.0;

    URLRequest() = default;
    explicit URLRequest(const QUrl& url, int cachePolicy = UseProtocolCachePolicy,
                        double timeoutInterval = DefaultTimeoutInterval);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl& url) { m_url = url; }
    int cachePolicy() const { return m_cachePolicy; }
    void setCachePolicy(int policy) { m_cachePolicy = policy; }
    double timeoutInterval() const { return m_timeoutInterval; }
    void setTimeoutInterval(double seconds) { m_timeoutInterval = seconds; }
    QByteArray httpMethod() const { return m_httpMethod; }
    void setHttpMethod(const QByteArray& method) { m_httpMethod = method; }
    QByteArray httpBody() const { return m_httpBody; }
    void setHttpBody(const QByteArray& body) { m_httpBody = body; }

    QList<QPair<QByteArray, QByteArray>> allHTTPHeaderFields() const { return m_headers; }
    QByteArray valueForHTTPHeaderField(const QByteArray& field) const;
    // Replaces an earlier value of the same field (names compare without case).
    void setValue(const QByteArray& value, const QByteArray& field);

private:
    QUrl m_url;
    int m_cachePolicy = UseProtocolCachePolicy;
    double m_timeoutInterval = DefaultTimeoutInterval;
    QByteArray m_httpMethod = "GET";
    QByteArray m_httpBody;
    QList<QPair<QByteArray, QByteArray>> m_headers;
};

} // namespace platform
