#pragma once

class QWidget;

// Makes the main panel's context menu (support, update, about, uninstall), a
// view laid over the panel that the info button shows and hides.
class ContextMenuFactory {
public:
    static QWidget* make(QWidget* panel);
};
