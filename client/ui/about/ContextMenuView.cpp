/*
 * Draws the menu and turns clicks on its four labels into actions. The labels come from the form
 * and get their recognisers at the first paint; a recogniser calls its click method, which logs,
 * calls hide() and then opens a link or posts a toggle notification. hide() only posts, so the
 * menu disappears when a listener reacts.
 */
#include "ContextMenuView.h"

#include "about/ClickRecognizer.h"
#include "about/LinkOpener.h"
#include "AppConfig.h"
#include "FormLoader.h"
#include "Log.h"
#include "NamedColor.h"
#include "NotificationCenter.h"

#include "ui_ContextMenuView.h"

#include <QPainter>

using platform::Log;
using platform::NamedColor;

namespace {
const QString Component = QStringLiteral("ContextMenuView");
}

ContextMenuView::ContextMenuView(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::ContextMenuView) {
    loadForm(*m_ui, this);
    // The background and border are drawn here, with rounded corners.
    setAttribute(Qt::WA_TranslucentBackground);
    for (QLabel* entry : {textSupport(), textUpdate(), textAbout(), textUninstall()}) {
        entry->setAccessibleName(entry->text());
    }
    applyLook();
}

ContextMenuView::~ContextMenuView() = default;

QLabel* ContextMenuView::textSupport() const {
    return m_ui->textSupport;
}
QLabel* ContextMenuView::textUpdate() const {
    return m_ui->textUpdate;
}
QLabel* ContextMenuView::textAbout() const {
    return m_ui->textAbout;
}
QLabel* ContextMenuView::textUninstall() const {
    return m_ui->textUninstall;
}

// The size is settled first because width() enters the position: in a panel 360 wide, a menu 150
// wide lands at x = 360 - 150 - 8 = 202 and y = 38. Without a parent it is only sized and raised.
void ContextMenuView::placeInParent() {
    adjustSize();
    if (QWidget* panel = parentWidget()) {
        move(panel->width() - width() - RightMargin, TopMargin);
    }
    raise();
}

void ContextMenuView::showEvent(QShowEvent* event) {
    // Each showing: the entries' texts may have changed with the language.
    placeInParent();
    QWidget::showEvent(event);
}

void ContextMenuView::applyLook() {
    // Entries light up under the pointer and with the keyboard.
    const QString selection = NamedColor::named(QStringLiteral("SelectionBackground")).name();
    // The colour goes in as "#RRGGBB", the form that QColor::name() gives, so an alpha value would
    // not carry over.
    setStyleSheet(QStringLiteral("QLabel { padding: 6px 12px; border-radius: 4px; }"
                                 "QLabel:hover, QLabel:focus { background-color: %1; }")
                      .arg(selection));
}

void ContextMenuView::viewWillDraw() {
    // Runs at each paint; without the flag, each one would attach four more recognisers.
    if (m_recognizersAttached) {
        return;
    }
    m_recognizersAttached = true;
    new ClickRecognizer(textSupport(), [this] { clickSupport(); });
    new ClickRecognizer(textUpdate(), [this] { clickUpdate(); });
    new ClickRecognizer(textAbout(), [this] { clickAbout(); });
    new ClickRecognizer(textUninstall(), [this] { clickUninstall(); });
}

void ContextMenuView::paintEvent(QPaintEvent*) {
    viewWillDraw();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(NamedColor::named(QStringLiteral("Border2")), 1.0));
    painter.setBrush(NamedColor::named(QStringLiteral("ContextMenuBackground")));
    // A pen 1 wide is centred on its path, so the half-pixel inset keeps the whole line inside: at
    // a width of 150 the path runs from 0.5 to 149.5 and the line covers 0 to 1 and 149 to 150.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void ContextMenuView::post(const char* name) {
    platform::NotificationCenter::defaultCenter()->post(QLatin1String(name));
}

void ContextMenuView::closePopups() {
    post("NT_HIDE_ABOUT");
    post("NT_HIDE_CONTEXT");
    post("NT_HIDE_UPDATE");
}

// QWidget::hide() is not virtual, so a call through a QWidget pointer takes the base version and
// posts nothing.
void ContextMenuView::hide() {
    closePopups();
    post("NT_HIDE_CONTEXT");
}

void ContextMenuView::clickSupport() {
    Log::plain(QStringLiteral("|ContextMenuView| clickSupport"));
    hide();
    LinkOpener::open(AppConfig::supportUrl(), Component);
}

void ContextMenuView::clickUpdate() {
    Log::plain(QStringLiteral("|ContextMenuView| clickUpdate"));
    // Comes before the toggle: in the other order, the "NT_HIDE_UPDATE" that hide() posts would
    // follow the request for the update sheet.
    hide();
    post("NT_TOGGLE_UPDATE");
}

void ContextMenuView::clickAbout() {
    Log::plain(QStringLiteral("|ContextMenuView| clickAbout"));
    hide();
    post("NT_TOGGLE_ABOUT");
}

void ContextMenuView::clickUninstall() {
    Log::plain(QStringLiteral("|ContextMenuView| clickUninstall"));
    hide();
    LinkOpener::open(AppConfig::uninstallUrl(), Component);
}
