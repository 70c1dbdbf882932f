#pragma once

#include <QWidget>

// A box drawn as a rounded rectangle in named colours (an empty name draws
// nothing of that part); forms set fillColorName, borderColorName and
// cornerRadius.
class RoundedBox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString fillColorName READ fillColorName WRITE setFillColorName)
    Q_PROPERTY(QString borderColorName READ borderColorName WRITE setBorderColorName)
    Q_PROPERTY(int cornerRadius READ cornerRadius WRITE setCornerRadius)

public:
    explicit RoundedBox(QWidget* parent = nullptr);

    QString fillColorName() const { return m_fillColorName; }
    void setFillColorName(const QString& name);
    QString borderColorName() const { return m_borderColorName; }
    void setBorderColorName(const QString& name);
    int cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(int radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_fillColorName;
    QString m_borderColorName;
    int m_cornerRadius = 8;
};
