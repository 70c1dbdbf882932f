#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>

class QAbstractButton;

namespace Ui {
class InfoPopupVC;
}

// An info pop-up: a title and a message on the info background, and a close
// button that posts "NT_HIDE_INFO_POPUP" for whoever shows it.
class InfoPopupVC : public QWidget {
    Q_OBJECT
public:
    explicit InfoPopupVC(QWidget* parent = nullptr);
    ~InfoPopupVC() override;

    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* messageLabel() const { return m_messageLabel; }
    QAbstractButton* closeButton() const;

    void clickClose();

private:
    std::unique_ptr<Ui::InfoPopupVC> m_ui;
    QPointer<QLabel> m_titleLabel;
    QPointer<QLabel> m_messageLabel;
};
