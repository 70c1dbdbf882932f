/*
 * Loads the form of the about sheet, colours it with named colours and connects its three buttons:
 * two open configured links through LinkOpener, the third posts a notification instead of hiding
 * the sheet itself. The device identifier is not set at construction but in viewWillDraw(), which
 * showEvent() calls, so a later showing picks up a changed identifier. SheetLook supplies the
 * panel and the close button's look.
 */
#include "AboutView.h"

#include "about/CopyrightLabel.h"
#include "about/LinkOpener.h"
#include "about/NameAndVersionLabel.h"
#include "about/SheetLook.h"
#include "AppConfig.h"
#include "AppStorageManager.h"
#include "FormLoader.h"
#include "LocalString.h"
#include "Log.h"
#include "NamedColor.h"
#include "NotificationCenter.h"

#include "ui_About.h"

#include <QMouseEvent>

using platform::Log;

namespace {

const QString Component = QStringLiteral("AboutView");

// Changes one role on a copy of the palette and sets the copy back, so the widget's other colours
// stay as they were.
void useColor(QWidget* widget, QPalette::ColorRole role, const QString& name) {
    QPalette palette = widget->palette();
    palette.setColor(role, platform::NamedColor::named(name));
    widget->setPalette(palette);
}

} // namespace

AboutView::AboutView(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::About) {
    loadForm(*m_ui, this);
    SheetLook::prepare(this);
    SheetLook::prepareCloseButton(m_ui->buttonClose);
    useColor(m_ui->labelCopyright, QPalette::WindowText, QStringLiteral("SecondaryText"));
    useColor(m_ui->labelComputerIDTitle, QPalette::WindowText, QStringLiteral("SecondaryText"));
    // The identifier reads as text on the sheet, yet can be selected and copied.
    useColor(m_ui->labelComputerID, QPalette::Base, QStringLiteral("Background2"));
    // The bare identifier says nothing to a screen reader, so the field takes its caption as its
    // name.
    m_ui->labelComputerID->setAccessibleName(m_ui->labelComputerIDTitle->text());
    m_ui->appIcon->setAccessibleName(LocalString::forKey(QStringLiteral("<app_name>")));

    connect(m_ui->btnAgreement, &QAbstractButton::clicked, this, &AboutView::clickAgreement);
    connect(m_ui->btnPrivacy, &QAbstractButton::clicked, this, &AboutView::clickPrivacy);
    connect(m_ui->buttonClose, &QAbstractButton::clicked, this, &AboutView::clickClose);
}

// Defined here, where Ui::About is complete: the header only declares it, and unique_ptr could not
// delete it there.
AboutView::~AboutView() = default;

QLineEdit* AboutView::labelComputerID() const {
    return m_ui->labelComputerID;
}
QLabel* AboutView::labelTitle() const {
    return m_ui->labelTitle;
}
NameAndVersionLabel* AboutView::labelNameAndVersion() const {
    return m_ui->labelNameAndVersion;
}
CopyrightLabel* AboutView::labelCopyright() const {
    return m_ui->labelCopyright;
}
QAbstractButton* AboutView::btnAgreement() const {
    return m_ui->btnAgreement;
}
QAbstractButton* AboutView::btnPrivacy() const {
    return m_ui->btnPrivacy;
}
QAbstractButton* AboutView::btnClose() const {
    return m_ui->buttonClose;
}

void AboutView::viewWillDraw() {
    const QString deviceID = AppStorageManager::sharedManager()->deviceUUID();
    m_ui->labelComputerID->setText(deviceID);
    // setText() leaves the cursor at the end, so a long identifier would show its tail; position 0
    // scrolls back to its start.
    m_ui->labelComputerID->setCursorPosition(0);
}

void AboutView::showEvent(QShowEvent* event) {
    viewWillDraw();
    QWidget::showEvent(event);
}

void AboutView::paintEvent(QPaintEvent*) {
    SheetLook::paint(this);
}

void AboutView::mousePressEvent(QMouseEvent* event) {
    Log::plain(QStringLiteral("|AboutView| mouseDown"));
    // An accepted press is not passed on to the parent, so a click on the sheet's empty area does
    // nothing behind it.
    event->accept();
}

void AboutView::clickAgreement() {
    Log::plain(QStringLiteral("|AboutView| clickAgreement"));
    LinkOpener::open(AppConfig::eulaUrl(), Component);
}

void AboutView::clickPrivacy() {
    Log::plain(QStringLiteral("|AboutView| clickPrivacy"));
    LinkOpener::open(AppConfig::privacyPolicyUrl(), Component);
}

void AboutView::clickClose() {
    platform::NotificationCenter::defaultCenter()->post(QStringLiteral("NT_HIDE_ABOUT"));
}
