#pragma once

#include <QPushButton>

// The button of a drop-down list: its title on the left, as a menu shows it,
// and the image "arrow_down" on the right, in a rounded field.
class DropDownButton : public QPushButton {
    Q_OBJECT
public:
    explicit DropDownButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // An entry as menus show it: its first letter a capital ("français" ->
    // "Français"); the entry itself stays as it is.
    static QString menuText(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovered = false;
};
