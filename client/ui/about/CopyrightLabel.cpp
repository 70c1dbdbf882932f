#include "CopyrightLabel.h"

#include "AppConfig.h"
#include "LocalString.h"

CopyrightLabel::CopyrightLabel(QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    viewWillDraw();
}

QString CopyrightLabel::copyrightLine() {
    return QStringLiteral("%1 %2.").arg(AppConfig::copyright(),
                                        LocalString::forKey(QStringLiteral("all_rights_reserved")));
}

void CopyrightLabel::viewWillDraw() {
    const QString now = copyrightLine();
    // A changed text makes setText() ask for another paint; that paint finds both equal, and the
    // redrawing settles.
    if (text() != now) {
        setText(now);
    }
}

void CopyrightLabel::paintEvent(QPaintEvent* event) {
    viewWillDraw();
    QLabel::paintEvent(event);
}
