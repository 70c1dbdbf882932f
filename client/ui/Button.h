#pragma once

#include <QPushButton>

// A button that acts only while its state is on (checked): a press in any
// other state is taken and changes nothing.
class Button : public QPushButton {
    Q_OBJECT
public:
    explicit Button(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
