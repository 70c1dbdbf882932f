#pragma once

#include <QFont>
#include <QPushButton>
#include <QStringList>

// A tab button of the country list: its title, brighter and underlined in the
// accent colour while the button is on. A title too wide for the button is
// drawn a little smaller, or in two lines, rather than cut.
class ClustersTabButtonTextCell : public QPushButton {
    Q_OBJECT

public:
    // How the title is drawn: the font and the lines, top to bottom.
    struct TitleLayout {
        QFont font;
        QStringList lines;
    };

    static constexpr qreal SmallestPointSize = 7.5;

    explicit ClustersTabButtonTextCell(QWidget* parent = nullptr);

    // Where the title is drawn inside the given bounds.
    QRect titleRectForBounds(const QRect& bounds) const;
    // The title's layout at the button's present size.
    TitleLayout titleLayout() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont fontOfSize(qreal points) const;
};
