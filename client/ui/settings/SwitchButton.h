#pragma once

#include <QAbstractButton>

// An on/off switch: a checkable button drawn with the images "switch_on" and
// "switch_off". Space toggles it when it has the focus; a click anywhere on it
// toggles it.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
