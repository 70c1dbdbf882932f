#pragma once

// What the settings panel asks of the screen that holds it.
class SettingsPanelVCDelegate {
public:
    virtual ~SettingsPanelVCDelegate() = default;
    virtual void clickSettingsPanelClose() = 0;
};
