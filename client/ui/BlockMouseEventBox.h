#pragma once

#include <QFrame>

// A box that takes every mouse press on it: a click on the box reaches
// neither the widgets beneath it nor its parents.
class BlockMouseEventBox : public QFrame {
    Q_OBJECT

public:
    explicit BlockMouseEventBox(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
