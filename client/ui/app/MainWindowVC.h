#pragma once

#include <QObject>

class MainWindowView;
class QWidget;

// The main window's controller: readies the window once it exists and puts a
// content view controller into it.
class MainWindowVC : public QObject {
    Q_OBJECT

public:
    // Controls `window`, which owns the controller.
    explicit MainWindowVC(MainWindowView* window);

    MainWindowView* window() const;
    // The window's content from now on (the window owns it).
    void setContentViewController(QWidget* content);

    // Movable by its background and centred; called once the window exists.
    void windowDidLoad();
};
