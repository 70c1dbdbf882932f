#pragma once

class QWidget;
class SettingsPanelVCDelegate;

// Makes the settings panel that the home container shows in place of the main
// panel; the panel sends clickSettingsPanelClose() to `delegate` when the user
// closes it, and reloads what it shows each time it is shown.
class SettingsPanelFactory {
public:
    static QWidget* make(SettingsPanelVCDelegate* delegate, QWidget* parent);
};
