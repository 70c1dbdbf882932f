#pragma once

#include "ImageView.h"

#include <QPointF>

// The splash's image view: dragging it moves the borderless window.
class SplashImage : public platform::ImageView {
    Q_OBJECT
public:
    explicit SplashImage(QWidget* parent = nullptr);

    QPointF initialLocation() const { return m_initialLocation; }
    bool mouseDownInTitle() const { return m_mouseDownInTitle; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPointF m_initialLocation; // where the last press landed, in window coordinates
    bool m_mouseDownInTitle = false;
};
