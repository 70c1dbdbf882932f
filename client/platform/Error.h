#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace platform {

// An error value: a domain, an integer code and a user-information map that holds
// the localized description and, where there is one, the error that caused it.
// Copies are cheap (the map is implicitly shared).
class Error {
public:
    static const QString LocalizedDescriptionKey;        // "NSLocalizedDescription"
    static const QString LocalizedFailureReasonKey;      // "NSLocalizedFailureReason"
    static const QString LocalizedRecoverySuggestionKey; // "NSLocalizedRecoverySuggestion"
    static const QString UnderlyingErrorKey;             // "NSUnderlyingError"
    static const QString DebugDescriptionKey;            // "NSDebugDescription"

    static const QString URLErrorDomain;   // "NSURLErrorDomain"
    static const QString CocoaErrorDomain; // "NSCocoaErrorDomain"

    Error() = default;
    Error(const QString& domain, qint64 code, const QVariantMap& userInfo = QVariantMap());

    // Builds the user information of the usual shape: a description and an optional cause.
    static Error withDescription(const QString& domain, qint64 code, const QString& description);
    static Error withDescription(const QString& domain, qint64 code, const QString& description,
                                 const Error& underlying);

    bool isNull() const { return m_domain.isEmpty(); }
    QString domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    QVariantMap userInfo() const { return m_userInfo; }

    // The description of the user information, else a generic text naming domain and code.
    QString localizedDescription() const;
    QString localizedFailureReason() const;
    QString localizedRecoverySuggestion() const;
    Error underlyingError() const;

    // "Error Domain=D Code=N "description" UserInfo={key=value, ...}"; "(null)" for a null error.
    QString debugDescription() const;

private:
    QString m_domain;
    qint64 m_code = 0;
    QVariantMap m_userInfo;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::Error)
