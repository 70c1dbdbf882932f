#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// A click recogniser attached to a view (a child of it, so it lives as long as
// the view): a left-button press and release inside the view, or Return,
// Enter or Space while the view has the keyboard, runs the action once.
class ClickRecognizer : public QObject {
    Q_OBJECT
public:
    ClickRecognizer(QWidget* view, std::function<void()> action);
    ~ClickRecognizer() override;

    // The recognisers attached to the view.
    static QList<ClickRecognizer*> attachedTo(const QWidget* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_view;
    std::function<void()> m_action;
    bool m_pressed = false;
};
