#pragma once

#include <QLabel>

// A label that centres its text vertically: the text sits in the middle of the
// bounds whenever it is lower than them, else it is drawn from the top and its
// last visible line ends in an ellipsis. Highlighted on an emphasized
// background the text is white. Always plain text.
class TextFieldCell : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool highlighted READ isHighlighted WRITE setHighlighted)
    Q_PROPERTY(BackgroundStyle backgroundStyle READ backgroundStyle WRITE setBackgroundStyle)

public:
    enum BackgroundStyle { Normal = 0, Emphasized = 1, Raised = 2, Lowered = 3 };
    Q_ENUM(BackgroundStyle)

    explicit TextFieldCell(QWidget* parent = nullptr);
    explicit TextFieldCell(const QString& text, QWidget* parent = nullptr);

    // The rectangle the text is drawn in, for bounds in widget coordinates.
    QRect titleRectForBounds(const QRect& bounds) const;
    // The height the text needs at the given width.
    int textHeightForWidth(int width) const;
    // The lines drawn into a rectangle of the given size (the last one elided
    // when the text does not fit).
    QStringList visibleLines(const QSize& size) const;
    // The colour the text is drawn in.
    QColor textColor() const;

    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    BackgroundStyle backgroundStyle() const { return m_backgroundStyle; }
    void setBackgroundStyle(BackgroundStyle style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect platformTitleRect(const QRect& bounds) const;
    int textFlags() const;

    bool m_highlighted = false;
    BackgroundStyle m_backgroundStyle = Normal;
};
