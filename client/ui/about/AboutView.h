#pragma once

#include <QWidget>

#include <memory>

class CopyrightLabel;
class NameAndVersionLabel;
class QAbstractButton;
class QLabel;
class QLineEdit;

namespace Ui {
class About;
}

// The about sheet that the home container presents: the application's name,
// version and copyright, the device identifier of the store, and links to the
// end-user agreement and the privacy policy of the configuration. Closing it
// posts "NT_HIDE_ABOUT"; the home container then takes it away.
class AboutView : public QWidget {
    Q_OBJECT
public:
    explicit AboutView(QWidget* parent = nullptr);
    ~AboutView() override;

    QLineEdit* labelComputerID() const;
    QLabel* labelTitle() const;
    NameAndVersionLabel* labelNameAndVersion() const;
    CopyrightLabel* labelCopyright() const;
    QAbstractButton* btnAgreement() const;
    QAbstractButton* btnPrivacy() const;
    QAbstractButton* btnClose() const;

    // Before the sheet is drawn: the stored device identifier (empty when
    // none). Read when the sheet shows, not at every repaint: it comes from
    // the keychain.
    void viewWillDraw();

    void clickAgreement();
    void clickPrivacy();
    void clickClose();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<Ui::About> m_ui;
};
