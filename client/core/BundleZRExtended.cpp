/*
 * Joins a bundle's two version values with a dot: "1.2" and "34" give "1.2.34", and without the
 * second the text is "1.2.(null)".
 */
#include "BundleZRExtended.h"

namespace {
QString describe(const QVariant& value) {
    return value.isValid() ? value.toString() : QStringLiteral("(null)");
}
} // namespace

QString BundleZRExtended::appVersionString(const platform::Bundle& bundle) {
    const QVariantMap info = bundle.infoDictionary();
    return describe(info.value(QStringLiteral("CFBundleShortVersionString"))) + QLatin1Char('.') +
           describe(info.value(QStringLiteral("CFBundleVersion")));
}
