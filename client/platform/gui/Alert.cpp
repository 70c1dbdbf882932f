/*
 * Collects texts and buttons, turns them into a QMessageBox and hands back the response of the
 * pressed button. The setters and addButton() only store; build() makes a fresh box from what is
 * stored, so later changes do not reach a box already made. runModal() and beginModal() both
 * build, then enter the alert in the shared list behind current(), and take it out again before
 * they emit finished(). The box's buttons carry their index and response as dynamic properties,
 * which buttons() and responseOf() read back.
 */
#include "Alert.h"

#include "Bundle.h"
#include "Image.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace platform {

namespace {

// Holds plain pointers and owns none of them, so ~Alert() takes itself out as well. The newest is
// last, which is the one current() gives when alerts are stacked.
QList<Alert*>& shownAlerts() {
    static QList<Alert*> alerts;
    return alerts;
}

QString applicationName() {
    const QString name = Bundle::mainBundle()
                             .infoDictionary()
                             .value(QStringLiteral("CFBundleDisplayName"))
                             .toString();
    return name.isEmpty() ? QGuiApplication::applicationDisplayName() : name;
}

} // namespace

QString literalMnemonicText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The alert does not become a child of `parent`; only the box does. m_parent is a QPointer, so a
// window that is gone before build() leaves the box without a parent.
Alert::Alert(QWidget* parent)
    : QObject(nullptr)
    , m_parent(parent) {}

Alert::~Alert() {
    shownAlerts().removeAll(this);
    // Deleting the box emits destroyed(), and the handler from beginModal() would then run on an
    // alert that is already being destroyed, so the connections are cut first.
    if (m_box) {
        m_box->disconnect(this);
    }
    delete m_box;
}

void Alert::setMessageText(const QString& text) {
    m_messageText = text;
}

void Alert::setInformativeText(const QString& text) {
    m_informativeText = text;
}

int Alert::addButton(const QString& title, int tag) {
    // The position counts tagged buttons too: an untagged third button gets 1000 + 2 = 1002. A
    // negative tag counts as none.
    const int response = tag >= 0 ? tag : FirstButtonResponse + m_buttons.size();
    m_buttons.append({title, response});
    return response;
}

Alert* Alert::current() {
    return shownAlerts().isEmpty() ? nullptr : shownAlerts().last();
}

QList<QAbstractButton*> Alert::buttons() const {
    QList<QAbstractButton*> list;
    if (!m_box) {
        return list;
    }
    // The box's own list follows the roles; the order of adding is ours.
    for (int i = 0; i < m_buttons.size(); ++i) {
        for (QAbstractButton* button : m_box->buttons()) {
            if (button->property("alertIndex").toInt() == i) {
                list << button;
            }
        }
    }
    return list;
}

void Alert::build() {
    delete m_box;
    m_box = new QMessageBox(m_parent);
    m_box->setWindowTitle(applicationName());
    m_box->setTextFormat(Qt::PlainText);
    m_box->setText(m_messageText);
    // Found by the object name Qt gives its label; if there is none, the text just keeps its
    // normal weight.
    if (auto* label = m_box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = label->font();
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
    }
    if (!m_informativeText.isEmpty()) {
        m_box->setInformativeText(m_informativeText);
        // The informative label decides its own format unless told.
        if (auto* label = m_box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
            label->setMinimumWidth(280);
        }
    }
    const Image icon = Image::named(QStringLiteral("AppIcon"));
    if (!icon.isNull()) {
        m_box->setIconPixmap(icon.pixmap(QSize(64, 64), m_box->devicePixelRatioF()));
    }
    // The default button is stored like an added one, so it answers 1000 and a second build() does
    // not add another.
    if (m_buttons.isEmpty()) {
        addButton(QStringLiteral("OK"));
    }
    QAbstractButton* cancel = nullptr;
    QAbstractButton* titledCancel = nullptr;
    for (int i = 0; i < m_buttons.size(); ++i) {
        // One role for all keeps the order of adding on every desktop's layout.
        QPushButton* button =
            m_box->addButton(literalMnemonicText(m_buttons[i].title), QMessageBox::ActionRole);
        button->setProperty("alertIndex", i);
        button->setProperty("alertResponse", m_buttons[i].response);
        if (i == 0) {
            m_box->setDefaultButton(button);
        }
        // m_cancelResponse starts at -1, which addButton() never gives out, so nothing matches
        // until one is set. If several buttons share the response the last one wins; among those
        // titled "Cancel" the first does.
        if (m_buttons[i].response == m_cancelResponse) {
            cancel = button;
        }
        if (!titledCancel && m_buttons[i].title == QLatin1String("Cancel")) {
            titledCancel = button;
        }
    }
    if (!cancel) {
        cancel = titledCancel;
    }
    if (!cancel && m_buttons.size() == 1) {
        cancel = m_box->buttons().first();
    }
    if (cancel) {
        m_box->setEscapeButton(cancel);
    }
    if (auto* buttonBox = m_box->findChild<QDialogButtonBox*>()) {
        buttonBox->setCenterButtons(true);
    }
}

int Alert::responseOf(QAbstractButton* button) const {
    return button ? button->property("alertResponse").toInt() : -1;
}

int Alert::runModal() {
    build();
    shownAlerts().append(this);
    m_box->exec();
    shownAlerts().removeAll(this);
    const int response = responseOf(m_box->clickedButton());
    Q_EMIT finished(response);
    return response;
}

void Alert::beginModal(std::function<void(int)> completion) {
    build();
    // Modality has to be set before show(); a window already visible would not take it up.
    m_box->setWindowModality(Qt::ApplicationModal);
    shownAlerts().append(this);
    // A box that goes with its window unanswered takes its alert along.
    connect(m_box, &QObject::destroyed, this, [this] {
        shownAlerts().removeAll(this);
        deleteLater();
    });
    connect(m_box, &QMessageBox::buttonClicked, this,
            [this, completion = std::move(completion)](QAbstractButton* button) {
                // Off the list first, so that current() no longer names this alert while the slots
                // and the completion run.
                shownAlerts().removeAll(this);
                const int response = responseOf(button);
                Q_EMIT finished(response);
                if (completion) {
                    completion(response);
                }
                // The box is still emitting its signal here and ~Alert() deletes the box, so the
                // deletion waits for the event loop.
                deleteLater();
            });
    m_box->show();
}

} // namespace platform
