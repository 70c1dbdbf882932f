#pragma once

class QWidget;

// Makes the update dialog that the home container presents as a sheet; the
// dialog posts "NT_HIDE_UPDATE" when the user closes it.
class UpdateSheetFactory {
public:
    static QWidget* make();
};
