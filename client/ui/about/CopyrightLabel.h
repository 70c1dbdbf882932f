#pragma once

#include <QLabel>

// A label that shows the copyright line: the bundle's copyright and the
// interface text "all_rights_reserved", computed again before every drawing,
// so a new interface language shows at the next redraw. Always plain text.
class CopyrightLabel : public QLabel {
    Q_OBJECT
public:
    explicit CopyrightLabel(QWidget* parent = nullptr);

    static QString copyrightLine();
    // Before each drawing: the text of the moment.
    void viewWillDraw();

protected:
    void paintEvent(QPaintEvent* event) override;
};
