#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace Ui {
class ContextMenuView;
}

// The main panel's pop-up menu: support, check for updates, about, uninstall.
// It lives as long as the panel, which shows it and hides it again on
// "NT_HIDE_CONTEXT". Each entry first closes the pop-ups (hide), then acts:
// the update and about entries ask the home container for their sheet, the
// support and uninstall entries open the configured page in the browser.
class ContextMenuView : public QWidget {
    Q_OBJECT
public:
    // Space between the menu and the panel's right edge and top.
    static constexpr int RightMargin = 8;
    static constexpr int TopMargin = 38;

    explicit ContextMenuView(QWidget* parent = nullptr);
    ~ContextMenuView() override;

    QLabel* textSupport() const;
    QLabel* textUpdate() const;
    QLabel* textAbout() const;
    QLabel* textUninstall() const;

    // Sizes the menu to its entries and puts it at the top right of its parent,
    // below the panel's buttons.
    void placeInParent();

    void clickSupport();
    void clickUpdate();
    void clickAbout();
    void clickUninstall();
    // Closes the pop-ups, then asks the panel to hide this menu
    // ("NT_HIDE_CONTEXT"); QWidget::hide() only hides the view.
    void hide();
    // Posts "NT_HIDE_ABOUT", "NT_HIDE_CONTEXT" and "NT_HIDE_UPDATE".
    void closePopups();

    // Before each drawing: the entries' click recognisers, the first time.
    void viewWillDraw();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void post(const char* name);
    void applyLook();

    std::unique_ptr<Ui::ContextMenuView> m_ui;
    bool m_recognizersAttached = false;
};
