#pragma once

// What the main panel asks of the screen that holds it.
class MainPanelVCDelegate {
public:
    virtual ~MainPanelVCDelegate() = default;
    virtual void clickMainPanelClose() = 0;
    virtual void clickMainPanelMinimize() = 0;
    virtual void clickMainPanelInfo() = 0;
    virtual void clickMainPanelSettings() = 0;
    virtual void clickMainPanelConnect() = 0;
};
