#pragma once

#include "NotificationCenter.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class ImageTitleButton;
class QAbstractButton;
class QLabel;
class QProgressBar;

namespace Ui {
class UpdateVC;
}

// The update dialog, a sheet over the home screen. When made it asks the
// update manager whether a newer version exists and then shows one of two
// looks: "latest version installed" with OK, or "update found" with Yes and
// No. Yes stops a connected VPN and starts the download and installation; a
// failed update brings the update-found look back 2 s later. OK, No and the
// close control post "NT_HIDE_UPDATE"; the home container then takes the
// dialog away and deletes it, which ends its observation.
class UpdateVC : public QWidget {
    Q_OBJECT
public:
    enum class Look { Checking, NoUpdate, UpdateFound };

    static constexpr int RetryDelayMs = 2000;

    explicit UpdateVC(QWidget* parent = nullptr);
    ~UpdateVC() override;

    ImageTitleButton* buttonOk() const;
    QLabel* noUpdate() const;
    ImageTitleButton* btnYes() const;
    ImageTitleButton* btnNo() const;
    QAbstractButton* btnClose() const;
    QLabel* labelTitle() const;
    // Shown while this dialog's update downloads and installs.
    QProgressBar* progressUpdating() const;
    Look look() const { return m_look; }

    void updateCheck();
    void setNoUpdateView();
    void setUpdateView();

    void clickClose();
    // Posts "NT_HIDE_UPDATE"; QWidget::close() is not involved.
    void close();
    void clickYes();
    void clickNo();
    void doUpdate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void viewDidLoad();
    void subscribeNotifications();
    void onAppReady();
    // Yes and No come back after RetryDelayMs (the dialog still shown).
    void offerAgainLater();
    static void startDownload(QPointer<UpdateVC> dialog);

    std::unique_ptr<Ui::UpdateVC> m_ui;
    platform::NotificationCenter::Token m_appReadyToken = 0;
    Look m_look = Look::Checking;
    // Set when this dialog's download starts, until the update manager reports
    // its failure.
    bool m_updateStarted = false;
};
