#pragma once

#include <QLabel>

// A label that shows the application's name and version, "<display name>
// <short version>.<build>" from the main bundle's information dictionary,
// computed again before every drawing. Always plain text.
class NameAndVersionLabel : public QLabel {
    Q_OBJECT
public:
    explicit NameAndVersionLabel(QWidget* parent = nullptr);

    static QString nameAndVersion();
    // Before each drawing: the text of the moment.
    void viewWillDraw();

protected:
    void paintEvent(QPaintEvent* event) override;
};
