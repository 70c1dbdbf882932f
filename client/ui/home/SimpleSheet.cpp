/*
 * Builds a fixed-size sheet with a title, an optional message and one button. The button does not
 * close the sheet itself: it posts the notification name given at construction, and whoever
 * observes that name must dismiss the sheet.
 */
#include "SimpleSheet.h"

#include "NotificationCenter.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SimpleSheet::SimpleSheet(const QString& title, const QString& message, const QString& buttonTitle,
                         const QString& closeNotification, QWidget* parent)
    : QWidget(parent) {
    setFixedSize(320, 170);
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("labelTitle"));
    // Plain text keeps Qt from reading angle brackets in the given string as markup.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setAlignment(Qt::AlignCenter);
    QFont font = titleLabel->font();
    font.setPointSizeF(12);
    font.setWeight(QFont::DemiBold);
    titleLabel->setFont(font);

    auto* messageLabel = new QLabel(message, this);
    messageLabel->setObjectName(QStringLiteral("labelMessage"));
    messageLabel->setTextFormat(Qt::PlainText);
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    // A hidden label takes no room in the layout, so an empty message leaves no gap.
    messageLabel->setVisible(!message.isEmpty());

    auto* button = new QPushButton(buttonTitle, this);
    button->setObjectName(QStringLiteral("buttonClose"));
    button->setDefault(true);
    // The name is captured by value because the constructor's reference may be gone by the time of
    // the click.
    connect(button, &QPushButton::clicked, this, [closeNotification] {
        platform::NotificationCenter::defaultCenter()->post(closeNotification);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(titleLabel);
    // Stretch 1 gives spare height to the message; the margins leave 280 by 138 of the 320 by 170
    // sheet for the contents.
    layout->addWidget(messageLabel, 1);
    layout->addWidget(button, 0, Qt::AlignHCenter);
}
