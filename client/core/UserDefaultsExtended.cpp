/*
 * Carries archive bytes between the header's templates and the standard user defaults, so code
 * that does not depend on the object's class stays out of the templates.
 */
#include "UserDefaultsExtended.h"

#include "UserDefaults.h"

void UserDefaultsExtended::storeArchive(platform::KeyedArchiver& archiver, const QString& key,
                                        platform::Error* error) {
    const QByteArray data = archiver.encodedData();
    platform::UserDefaults defaults = platform::UserDefaults::standardUserDefaults();
    // Null data marks a failed archive; clearing the key keeps a stale earlier object from being
    // read back later.
    if (data.isNull()) {
        defaults.removeObjectForKey(key);
        if (error) {
            *error = archiver.error();
        }
        return;
    }
    defaults.setObject(data, key);
}

bool UserDefaultsExtended::storedArchive(const QString& key, QByteArray* data) {
    const QVariant value = platform::UserDefaults::standardUserDefaults().objectForKey(key);
    if (!value.isValid()) {
        return false;
    }
    *data = value.userType() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
    return true;
}
