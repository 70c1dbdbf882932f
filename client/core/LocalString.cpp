/*
 * Turns a key into interface text by filling its placeholder.
 */
#include "LocalString.h"

QString LocalString::forKey(const QString& key) {
    QString text = key;
    return text.replace(QStringLiteral("<app_name>"), QStringLiteral("VPN by Calvenor"));
}
