#pragma once

#include <QWidget>

// The home screen's background: a click on it closes the pop-ups.
class HomeView : public QWidget {
    Q_OBJECT
public:
    explicit HomeView(QWidget* parent = nullptr);

    // Posts "NT_HIDE_ABOUT", "NT_HIDE_CONTEXT" and "NT_HIDE_UPDATE", in this order.
    static void closePopups();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
