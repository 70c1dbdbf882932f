#pragma once

#include <QLabel>

// A label that shrinks its font in steps of 0.05 points until its text is no
// wider than the label, never below minimumPointSize, and centres the text
// vertically. The label's own font is kept; only the drawing uses the smaller
// one. Always plain text.
class AutosizeFontTextFieldCell : public QLabel {
    Q_OBJECT
    Q_PROPERTY(qreal minimumPointSize READ minimumPointSize WRITE setMinimumPointSize)

public:
    static constexpr qreal StepPoints = 0.05;
    static constexpr qreal DefaultMinimumPointSize = 4.0;

    explicit AutosizeFontTextFieldCell(QWidget* parent = nullptr);

    // The point size the text is drawn at in `width`: the font's own when the
    // text fits, else reduced by 0.05 points per step until it fits or the
    // next step would go below `minimum`.
    static qreal fittedPointSize(const QString& text, const QFont& font, qreal width,
                                 qreal minimum = DefaultMinimumPointSize);
    // The font the text is drawn with at the label's present size.
    QFont fittedFont() const;
    // Where the text is drawn.
    QRectF textRect() const;

    qreal minimumPointSize() const { return m_minimumPointSize; }
    void setMinimumPointSize(qreal points);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_minimumPointSize = DefaultMinimumPointSize;
};

// A font's size in points, also for a font given in pixels.
qreal pointSizeOf(const QFont& font);
