/*
 * Loads the pop-up's form and connects its close button, which only posts a notification: showing
 * and hiding are left to the listener.
 */
#include "InfoPopupVC.h"

#include "about/SheetLook.h"
#include "FormLoader.h"
#include "NotificationCenter.h"

#include "ui_InfoPopupVC.h"

InfoPopupVC::InfoPopupVC(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::InfoPopupVC) {
    loadForm(*m_ui, this);
    // The form's widgets own these labels; the QPointers turn null if a label is deleted, so the
    // accessors then return null.
    m_titleLabel = m_ui->titleLabel;
    m_messageLabel = m_ui->messageLabel;
    SheetLook::prepareCloseButton(m_ui->buttonClose);
    connect(m_ui->buttonClose, &QAbstractButton::clicked, this, &InfoPopupVC::clickClose);
}

InfoPopupVC::~InfoPopupVC() = default;

QAbstractButton* InfoPopupVC::closeButton() const {
    return m_ui->buttonClose;
}

void InfoPopupVC::clickClose() {
    platform::NotificationCenter::defaultCenter()->post(QStringLiteral("NT_HIDE_INFO_POPUP"));
}
