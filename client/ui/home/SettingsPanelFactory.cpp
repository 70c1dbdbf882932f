#include "SettingsPanelFactory.h"

#include "Image.h"
#include "LocalString.h"
#include "NamedColor.h"
#include "SettingsPanelVCDelegate.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

// Until the settings panel itself is built: a panel with its title and the way back.
QWidget* SettingsPanelFactory::make(SettingsPanelVCDelegate* delegate, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("SettingsPanelVC"));
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, platform::NamedColor::named(QStringLiteral("Background")));
    panel->setPalette(palette);

    auto* back = new QToolButton(panel);
    back->setObjectName(QStringLiteral("buttonClose"));
    back->setIcon(platform::Image::named(QStringLiteral("icon_back")).icon());
    back->setIconSize(QSize(20, 20));
    back->setAutoRaise(true);
    back->setAccessibleName(LocalString::forKey(QStringLiteral("back")));
    back->setToolTip(back->accessibleName());
    QObject::connect(back, &QToolButton::clicked, panel, [delegate] {
        if (delegate) {
            delegate->clickSettingsPanelClose();
        }
    });

    auto* title = new QLabel(LocalString::forKey(QStringLiteral("Settings")), panel);
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);

    auto* header = new QHBoxLayout;
    header->addWidget(back);
    header->addWidget(title, 1);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 10, 12, 12);
    layout->addLayout(header);
    layout->addStretch(1);
    return panel;
}
