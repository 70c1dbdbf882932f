/*
 * Builds the name and version text from the bundle's dictionary and refreshes the label at paint
 * time when it differs.
 */
#include "NameAndVersionLabel.h"

#include "Bundle.h"

NameAndVersionLabel::NameAndVersionLabel(QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    viewWillDraw();
}

QString NameAndVersionLabel::nameAndVersion() {
    const QVariantMap info = platform::Bundle::mainBundle().infoDictionary();
    // The three values go in at once, so a "%2" inside the name is not taken as a marker. "App",
    // "2.1" and "45" give "App 2.1.45"; a missing key leaves its place empty.
    return QStringLiteral("%1 %2.%3")
        .arg(info.value(QStringLiteral("CFBundleDisplayName")).toString(),
             info.value(QStringLiteral("CFBundleShortVersionString")).toString(),
             info.value(QStringLiteral("CFBundleVersion")).toString());
}

void NameAndVersionLabel::viewWillDraw() {
    const QString now = nameAndVersion();
    if (text() != now) {
        setText(now);
    }
}

void NameAndVersionLabel::paintEvent(QPaintEvent* event) {
    viewWillDraw();
    QLabel::paintEvent(event);
}
