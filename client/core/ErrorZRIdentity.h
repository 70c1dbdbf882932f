#pragma once

#include "Error.h"

#include <QString>
#include <QVariantMap>

// The client's own error values for backend requests.
class ErrorZRIdentity {
public:
    static const QString IdentityErrorDomain; // "vaz.urozereder.udu.vav.identity.error"
    static const QString ErrorDomain;         // "viv.uruduvuziv.avo"
    static const QString ErrorMessageKey;     // "kZRErrorMessage"
    static constexpr int MissingKeyCode = -32;

    // -32 "Missing key ('key')" of the identity domain.
    static platform::Error errorForMissingKey(const QString& key);
    static platform::Error errorForMissingKey(const QString& key,
                                              const platform::Error& underlying);
    static platform::Error errorWithCode(qint64 code);
    // The message goes under "kZRErrorMessage" when there is one.
    static platform::Error errorWithCode(qint64 code, const QString& message);

    // Description, failure reason and recovery suggestion under their standard keys,
    // each only when present.
    static QVariantMap localizedDescriptions(const platform::Error& error);
    static QVariantMap logObject(const platform::Error& error);
};
