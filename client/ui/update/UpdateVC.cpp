#include "UpdateVC.h"

#include "about/SheetLook.h"
#include "AppStorageManager.h"
#include "AppUpdateManager.h"
#include "FormLoader.h"
#include "LocalString.h"
#include "Log.h"
#include "MainQueue.h"
#include "update/ImageTitleButton.h"
#include "VpnStopNotice.h"
#include "ZRVPNManager.h"
#include "ZRVPNStatus.h"

#include "ui_UpdateVC.h"

#include <QMouseEvent>
#include <QPointer>

using platform::Log;
using platform::NotificationCenter;

UpdateVC::UpdateVC(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::UpdateVC) {
    loadForm(*m_ui, this);
    SheetLook::prepareCloseButton(m_ui->buttonClose);
    m_ui->progressUpdating->setAccessibleName(
        LocalString::forKey(QStringLiteral("update_installing")));
    m_ui->appIcon->setAccessibleName(LocalString::forKey(QStringLiteral("<app_name>")));
    connect(m_ui->buttonOk, &QAbstractButton::clicked, this, &UpdateVC::clickClose);
    connect(m_ui->buttonClose, &QAbstractButton::clicked, this, &UpdateVC::clickClose);
    connect(m_ui->btnYes, &QAbstractButton::clicked, this, &UpdateVC::clickYes);
    connect(m_ui->btnNo, &QAbstractButton::clicked, this, &UpdateVC::clickNo);
    viewDidLoad();
}

UpdateVC::~UpdateVC() {
    NotificationCenter::defaultCenter()->removeObserver(m_appReadyToken);
}

ImageTitleButton* UpdateVC::buttonOk() const {
    return m_ui->buttonOk;
}
QLabel* UpdateVC::noUpdate() const {
    return m_ui->noUpdate;
}
ImageTitleButton* UpdateVC::btnYes() const {
    return m_ui->btnYes;
}
ImageTitleButton* UpdateVC::btnNo() const {
    return m_ui->btnNo;
}
QAbstractButton* UpdateVC::btnClose() const {
    return m_ui->buttonClose;
}
QLabel* UpdateVC::labelTitle() const {
    return m_ui->labelTitle;
}
QProgressBar* UpdateVC::progressUpdating() const {
    return m_ui->progressUpdating;
}

void UpdateVC::viewDidLoad() {
    Log::plain(QStringLiteral("|UpdateVC| viewDidLoad"));
    updateCheck();
    SheetLook::prepare(this);
    // Hover feedback of OK, whether or not the window has the keyboard.
    m_ui->buttonOk->installEventFilter(this);
    subscribeNotifications();
}

void UpdateVC::updateCheck() {
    QPointer<UpdateVC> self(this);
    AppUpdateManager::checkForUpdateWithCompletion([self](bool updateAvailable) {
        // The dialog may have been closed before the answer came.
        if (!self) {
            return;
        }
        if (updateAvailable) {
            self->setUpdateView();
        } else {
            self->setNoUpdateView();
        }
    });
}

void UpdateVC::setNoUpdateView() {
    Log::plain(QStringLiteral("|UpdateVC| No update found"));
    m_look = Look::NoUpdate;
    m_ui->noUpdate->setText(
        LocalString::forKey(QStringLiteral("latest_version_already_installed")));
    m_ui->progressUpdating->hide();
    m_ui->btnYes->hide();
    m_ui->btnNo->hide();
    m_ui->buttonOk->setEnabled(true);
    m_ui->buttonOk->show();
    m_ui->buttonOk->setFocus();
}

void UpdateVC::setUpdateView() {
    Log::plain(QStringLiteral("|UpdateVC| Update found"));
    m_look = Look::UpdateFound;
    m_ui->noUpdate->setText(LocalString::forKey(QStringLiteral("update_found")));
    m_ui->progressUpdating->hide();
    m_ui->buttonOk->hide();
    m_ui->btnYes->setEnabled(true);
    m_ui->btnNo->setEnabled(true);
    m_ui->btnYes->show();
    m_ui->btnNo->show();
    m_ui->btnYes->setFocus();
}

void UpdateVC::subscribeNotifications() {
    // Delivered on the main thread: the update manager posts it from a
    // background thread after a failed update.
    m_appReadyToken = NotificationCenter::defaultCenter()->addObserver(
        AppUpdateManager::NotificationAppReady, this,
        [this](const platform::Notification&) { onAppReady(); });
}

void UpdateVC::onAppReady() {
    // The same name comes after every server-list answer. Only the end of the
    // update that this dialog's Yes started counts: otherwise a dialog that
    // found nothing would offer to install, and one that is still downloading
    // would offer a second download.
    if (!m_updateStarted || AppUpdateManager::sharedManager()->isDownloading()) {
        Log::plain(QStringLiteral("|UpdateVC| NT_APP_READY: no update of this dialog has ended"));
        return;
    }
    m_updateStarted = false;
    Log::plain(QStringLiteral("|UpdateVC| NT_APP_READY -> update failed"));
    offerAgainLater();
}

void UpdateVC::offerAgainLater() {
    QPointer<UpdateVC> self(this);
    platform::MainQueue::after(RetryDelayMs, [self] {
        if (self) {
            self->setUpdateView();
        }
    });
}

bool UpdateVC::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->buttonOk) {
        if (event->type() == QEvent::Enter) {
            m_ui->buttonOk->setImageName(QStringLiteral("button_hover"));
        } else if (event->type() == QEvent::Leave) {
            m_ui->buttonOk->setImageName(QStringLiteral("button_normal"));
        }
    }
    return QWidget::eventFilter(watched, event);
}

void UpdateVC::paintEvent(QPaintEvent*) {
    SheetLook::paint(this);
}

void UpdateVC::mousePressEvent(QMouseEvent* event) {
    Log::plain(QStringLiteral("|UpdateVC| mouseDown"));
    event->accept();
}

void UpdateVC::clickClose() {
    Log::plain(QStringLiteral("|UpdateVC| clickClose"));
    close();
}

void UpdateVC::close() {
    Log::plain(QStringLiteral("|UpdateVC| close"));
    NotificationCenter::defaultCenter()->post(AppUpdateManager::NotificationHideUpdate);
}

void UpdateVC::clickYes() {
    Log::plain(QStringLiteral("|UpdateVC| clickYes"));
    m_ui->btnYes->setEnabled(false);
    m_ui->btnNo->setEnabled(false);
    doUpdate();
}

void UpdateVC::clickNo() {
    Log::plain(QStringLiteral("|UpdateVC| clickNo"));
    close();
}

void UpdateVC::doUpdate() {
    m_ui->progressUpdating->show();
    Log::plain(QStringLiteral("|UpdateVC| doUpdate"));
    QPointer<UpdateVC> self(this);
    // The download starts even when the dialog was closed meanwhile: the user
    // said Yes.
    auto start = [self] { startDownload(self); };
    if (AppStorageManager::sharedManager()->getVPNStatus() == ZRVPNStatusConnected) {
        Log::plain(QStringLiteral("|UpdateVC| doUpdate. vpnStatus == Connected"));
        ZRVPNManager::sharedManager()->stopVPNConnection(
            [self, start](ZRVPNManager::StopOutcome outcome) {
                if (outcome == ZRVPNManager::StopOutcome::Ended) {
                    start();
                    return;
                }
                // The update needs the VPN off: nothing is downloaded or
                // installed, and the dialog offers the update again.
                Log::plain(QStringLiteral("|UpdateVC| doUpdate. The VPN is still on: no update"));
                VpnStopNotice::tell(VpnStopNotice::Road::Update);
                if (self) {
                    self->offerAgainLater();
                }
            });
        return;
    }
    platform::MainQueue::async(start);
}

void UpdateVC::startDownload(QPointer<UpdateVC> dialog) {
    // From here on a "NOTIFICATION_APP_READY" after the download is this
    // update's failure; a refused URL reports it inside the call below.
    if (dialog) {
        dialog->m_updateStarted = true;
    }
    // An update already on its way (from a dialog closed meanwhile) is
    // followed, not started twice: both would write the same package file.
    if (AppUpdateManager::sharedManager()->isDownloading()) {
        Log::plain(QStringLiteral("|UpdateVC| An update is already downloading"));
        return;
    }
    AppUpdateManager::downloadAndInstallPKG();
}
