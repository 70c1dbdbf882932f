/*
 * Builds the client's error values in two domains and flattens an error into a map. Missing-key
 * errors carry IdentityErrorDomain and a fixed code, while errors with a caller's code carry
 * ErrorDomain.
 */
#include "ErrorZRIdentity.h"

using platform::Error;

const QString ErrorZRIdentity::IdentityErrorDomain =
    QStringLiteral("vaz.urozereder.udu.vav.identity.error");
const QString ErrorZRIdentity::ErrorDomain = QStringLiteral("viv.uruduvuziv.avo");
const QString ErrorZRIdentity::ErrorMessageKey = QStringLiteral("kZRErrorMessage");

Error ErrorZRIdentity::errorForMissingKey(const QString& key) {
    return errorForMissingKey(key, Error());
}

Error ErrorZRIdentity::errorForMissingKey(const QString& key, const Error& underlying) {
    return Error::withDescription(IdentityErrorDomain, MissingKeyCode,
                                  QStringLiteral("Missing key ('%1')").arg(key), underlying);
}

Error ErrorZRIdentity::errorWithCode(qint64 code) {
    return Error(ErrorDomain, code);
}

Error ErrorZRIdentity::errorWithCode(qint64 code, const QString& message) {
    QVariantMap info;
    // Only a null message is left out; an empty but non-null one is still stored.
    if (!message.isNull()) {
        info.insert(ErrorMessageKey, message);
    }
    return Error(ErrorDomain, code, info);
}

QVariantMap ErrorZRIdentity::localizedDescriptions(const Error& error) {
    QVariantMap descriptions;
    // A null error gives an empty map, while a real one has at least the description entry.
    if (error.isNull()) {
        return descriptions;
    }
    descriptions.insert(Error::LocalizedDescriptionKey, error.localizedDescription());
    const QString reason = error.localizedFailureReason();
    // The test is for null, not for empty: an empty reason still gets its entry.
    if (!reason.isNull()) {
        descriptions.insert(Error::LocalizedFailureReasonKey, reason);
    }
    const QString suggestion = error.localizedRecoverySuggestion();
    if (!suggestion.isNull()) {
        descriptions.insert(Error::LocalizedRecoverySuggestionKey, suggestion);
    }
    return descriptions;
}

QVariantMap ErrorZRIdentity::logObject(const Error& error) {
    return localizedDescriptions(error);
}
