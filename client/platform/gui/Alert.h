#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include <QMessageBox>
class QAbstractButton;
class QWidget;

namespace platform {

// A modal alert (QMessageBox): a title line, an informative text and buttons
// in the order they were added, from left to right; the first is the default
// (Return). Every text is plain text: titles, messages and button titles are
// shown as they are, never as markup or mnemonics, so text from outside shows
// as it came. The answer is the pressed button's response: its tag when one
// was given, else 1000 + its position (1000 for the first button).
// Escape presses the cancel button: the one set by setCancelResponse(), else a
// button titled "Cancel", else the only button; without one the alert can be
// left only by a button.
class Alert : public QObject {
    Q_OBJECT

public:
    static constexpr int FirstButtonResponse = 1000;

    explicit Alert(QWidget* parent = nullptr);
    ~Alert() override;

    void setMessageText(const QString& text);
    QString messageText() const { return m_messageText; }
    void setInformativeText(const QString& text);
    QString informativeText() const { return m_informativeText; }
    // Adds a button after the others; returns its response.
    int addButton(const QString& title, int tag = -1);
    void setCancelResponse(int response) { m_cancelResponse = response; }

    // Shows the alert and waits (a nested event loop) until a button is pressed.
    int runModal();
    // Shows the alert and returns at once; `completion` runs with the response
    // on the main thread once a button is pressed, then the alert deletes itself
    // (make it with new).
    void beginModal(std::function<void(int)> completion);

    // The dialog while it is shown (tests press its buttons).
    QMessageBox* box() const { return m_box; }
    QList<QAbstractButton*> buttons() const;
    // The alert shown at the moment, if any.
    static Alert* current();

Q_SIGNALS:
    void finished(int response);

private:
    struct Button {
        QString title;
        int response;
    };

    void build();
    int responseOf(QAbstractButton* button) const;

    QPointer<QWidget> m_parent;
    QString m_messageText;
    QString m_informativeText;
    QList<Button> m_buttons;
    int m_cancelResponse = -1;
    QPointer<QMessageBox> m_box;
};

// Escapes "&" so that a text shows as it is on a button or in a menu.
QString literalMnemonicText(const QString& text);

} // namespace platform
