/*
 * Sets the delegate before handing the panel out, so a close click already has its receiver.
 */
#include "SettingsPanelFactory.h"

#include "settings/SettingsVC.h"

QWidget* SettingsPanelFactory::make(SettingsPanelVCDelegate* delegate, QWidget* parent) {
    auto* panel = new SettingsVC(parent);
    panel->setObjectName(QStringLiteral("SettingsPanelVC"));
    panel->setDelegate(delegate);
    return panel;
}
