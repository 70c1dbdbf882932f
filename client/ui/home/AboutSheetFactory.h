#pragma once

class QWidget;

// Makes the About sheet that the home container presents; the sheet posts
// "NT_HIDE_ABOUT" when the user closes it.
class AboutSheetFactory {
public:
    static QWidget* make();
};
