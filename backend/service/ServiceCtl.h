#pragma once

#include <QObject>
#include <QPointer>

class BackendService;

// Keeps exactly one control server alive and builds a fresh one 500 ms after
// every close.
class ServiceCtl : public QObject {
    Q_OBJECT
public:
    explicit ServiceCtl(QObject* parent = nullptr);

    static constexpr int kRestartDelayMs = 500;

public slots:
    void start();

private slots:
    void onServiceClose();

private:
    QPointer<BackendService> m_service;
};
