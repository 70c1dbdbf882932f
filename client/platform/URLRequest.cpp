/*
 * Holds the parameters of one URL load, with the header list searched linearly and without regard
 * to case.
 */
#include "URLRequest.h"

namespace platform {

URLRequest::URLRequest(const QUrl& url, int cachePolicy, double timeoutInterval)
    : m_url(url)
    , m_cachePolicy(cachePolicy)
    , m_timeoutInterval(timeoutInterval) {}

QByteArray URLRequest::valueForHTTPHeaderField(const QByteArray& field) const {
    for (const auto& header : m_headers) {
        if (header.first.compare(field, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return QByteArray();
}

// Overwrites in place, keeping the field's position and first spelling: setting "accept" after
// "Accept" leaves one entry, named "Accept".
void URLRequest::setValue(const QByteArray& value, const QByteArray& field) {
    for (auto& header : m_headers) {
        if (header.first.compare(field, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    m_headers.append(qMakePair(field, value));
}

} // namespace platform
