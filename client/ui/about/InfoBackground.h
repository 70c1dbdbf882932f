#pragma once

#include <QWidget>

class QPainter;

// The background of the info pop-up: filled with the named colour
// "InfoBackground"; a full redraw also strokes a thin rounded border in
// "InfoBackgroundBorder" just inside the edge. A redraw of a part only fills.
class InfoBackground : public QWidget {
    Q_OBJECT
public:
    explicit InfoBackground(QWidget* parent = nullptr);

    // Strokes the border for a redraw of `dirtyRect`; nothing unless the
    // rectangle is at least as high as the view (a full redraw).
    void drawBorder(QPainter* painter, const QRect& dirtyRect) const;
    // The border's rectangle for a full redraw of `dirtyRect`.
    static QRectF borderRect(const QRect& dirtyRect);

protected:
    void paintEvent(QPaintEvent* event) override;
};
