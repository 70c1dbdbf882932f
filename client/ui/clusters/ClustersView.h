#pragma once

#include <QWidget>

// The background of the country list.
class ClustersView : public QWidget {
    Q_OBJECT

public:
    explicit ClustersView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
