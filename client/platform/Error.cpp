/*
 * Builds error values and turns them into text for users and for logs. The texts and the cause
 * live in one map under fixed keys, and the accessors look them up there on demand. A cause is
 * itself an Error stored in the map, so errors form a chain that debugDescription follows
 * recursively. An empty domain marks the null error, which stands for "no cause" when building and
 * when reading.
 */
#include "Error.h"

#include <QStringList>

namespace platform {

const QString Error::LocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
const QString Error::LocalizedFailureReasonKey = QStringLiteral("NSLocalizedFailureReason");
const QString Error::LocalizedRecoverySuggestionKey =
    QStringLiteral("NSLocalizedRecoverySuggestion");
const QString Error::UnderlyingErrorKey = QStringLiteral("NSUnderlyingError");
const QString Error::DebugDescriptionKey = QStringLiteral("NSDebugDescription");
const QString Error::URLErrorDomain = QStringLiteral("NSURLErrorDomain");
const QString Error::CocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");

Error::Error(const QString& domain, qint64 code, const QVariantMap& userInfo)
    : m_domain(domain)
    , m_code(code)
    , m_userInfo(userInfo) {}

Error Error::withDescription(const QString& domain, qint64 code, const QString& description) {
    return withDescription(domain, code, description, Error());
}

// A null cause leaves the key out, so the map shows a cause only where there is one.
Error Error::withDescription(const QString& domain, qint64 code, const QString& description,
                             const Error& underlying) {
    QVariantMap info;
    info.insert(LocalizedDescriptionKey, description);
    if (!underlying.isNull()) {
        info.insert(UnderlyingErrorKey, QVariant::fromValue(underlying));
    }
    return Error(domain, code, info);
}

QString Error::localizedDescription() const {
    const QString text = m_userInfo.value(LocalizedDescriptionKey).toString();
    // Tests for null, not for empty: a description set to an empty text is returned as it is, and
    // only a missing one gets the generic text. Domain "NSURLErrorDomain" with code -1001 then
    // ends in "(NSURLErrorDomain error -1001.)".
    if (!text.isNull()) {
        return text;
    }
    return QStringLiteral("The operation couldn\u2019t be completed. (%1 error %2.)")
        .arg(m_domain)
        .arg(m_code);
}

QString Error::localizedFailureReason() const {
    return m_userInfo.value(LocalizedFailureReasonKey).toString();
}

QString Error::localizedRecoverySuggestion() const {
    return m_userInfo.value(LocalizedRecoverySuggestionKey).toString();
}

Error Error::underlyingError() const {
    // A missing key or a value of another type yields a default-built Error, so callers test
    // isNull().
    return m_userInfo.value(UnderlyingErrorKey).value<Error>();
}

namespace {
QString describeValue(const QVariant& value) {
    if (value.userType() == qMetaTypeId<Error>()) {
        return value.value<Error>().debugDescription();
    }
    if (value.canConvert<QString>()) {
        return value.toString();
    }
    // Values with no text form, such as nested maps, show only their type name.
    return QString::fromLatin1(value.typeName());
}
} // namespace

QString Error::debugDescription() const {
    if (isNull()) {
        return QStringLiteral("(null)");
    }
    QStringList entries;
    // QVariantMap iterates in key order, so equal errors give equal text.
    for (auto it = m_userInfo.constBegin(); it != m_userInfo.constEnd(); ++it) {
        entries << it.key() + QLatin1Char('=') + describeValue(it.value());
    }
    // The last two texts go in through one arg call, so a "%4" inside the description stays text
    // and is not replaced by the entries.
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\" UserInfo={%4}")
        .arg(m_domain)
        .arg(m_code)
        .arg(localizedDescription(), entries.join(QStringLiteral(", ")));
}

} // namespace platform
