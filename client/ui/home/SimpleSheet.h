#pragma once

#include <QWidget>

// A small sheet of one title, one message and one button that posts a
// notification: the About and Update sheets until they are built.
class SimpleSheet : public QWidget {
    Q_OBJECT
public:
    SimpleSheet(const QString& title, const QString& message, const QString& buttonTitle,
                const QString& closeNotification, QWidget* parent = nullptr);
};
