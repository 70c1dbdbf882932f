#include "StringAddition.h"

#include "PlatformUUID.h"
#include "ZRConfig.h"

#include <QRandomGenerator>

QString StringAddition::hardwareUUID() {
    return platform::PlatformUUID::forApplication(ZRConfig::appBundleID());
}

QString StringAddition::randomDeviceID() {
    static const char symbols[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QString result;
    result.reserve(36);
    for (int i = 0; i < 32; ++i) {
        result += QLatin1Char(symbols[QRandomGenerator::system()->bounded(36)]);
    }
    return result + QStringLiteral("MAC2");
}
