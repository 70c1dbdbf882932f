/*
 * Polls once a second whether OpenVPN runs and reports changes as signals. The timer lives on a
 * thread of its own, so a slow check does not hold up the owner's thread. Results go back by
 * queued calls, and the timer is started, stopped and deleted by calls queued to its thread.
 */
#include "VpnMonitor.h"

#include "openvpn_manager.h"

#include <QDebug>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace {
constexpr int kCheckIntervalMs = 1000;
}

VpnMonitor::VpnMonitor()
    : m_checkTimer(new QTimer)
    , m_monitorThread(new QThread(this)) {
    static const int threadType = qRegisterMetaType<QThread*>("QThread*");
    Q_UNUSED(threadType);
    m_monitorThread->setObjectName(QStringLiteral("VpnMonitorThread"));
    // The timer was created without a parent because Qt does not move an object that has one to
    // another thread.
    m_checkTimer->moveToThread(m_monitorThread);
    // Direct: the check runs on the monitor thread, where the timer lives.
    connect(m_checkTimer, &QTimer::timeout, this, &VpnMonitor::check, Qt::DirectConnection);
}

VpnMonitor::~VpnMonitor() {
    if (m_checkTimer->isActive()) {
        QMetaObject::invokeMethod(m_checkTimer, "stop", Qt::QueuedConnection);
    }
    // The deletion queued below needs a running event loop on that thread, even if start() was
    // never called.
    if (!m_monitorThread->isRunning()) {
        m_monitorThread->start();
    }
    QEventLoop loop;
    // Connected before the deletion is queued, so the timer's end cannot be missed. It ends the
    // thread's event loop, and finished() then ends the local one.
    connect(m_checkTimer, &QObject::destroyed, m_monitorThread, &QThread::quit,
            Qt::DirectConnection);
    connect(m_monitorThread, &QThread::finished, &loop, &QEventLoop::quit);
    QMetaObject::invokeMethod(m_checkTimer, "deleteLater", Qt::QueuedConnection);
    // The thread may already have finished before the loop runs.
    if (!m_monitorThread->isFinished()) {
        loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    }
    m_monitorThread->wait();
}

void VpnMonitor::start() {
    if (m_checkTimer->isActive()) {
        return;
    }
    // May be queued before the thread runs: the call waits until its event loop starts.
    QMetaObject::invokeMethod(m_checkTimer, "start", Qt::QueuedConnection,
                              Q_ARG(int, kCheckIntervalMs));
    if (!m_monitorThread->isRunning()) {
        m_monitorThread->start(QThread::LowPriority);
    }
}

void VpnMonitor::stop() {
    if (m_checkTimer->isActive()) {
        QMetaObject::invokeMethod(m_checkTimer, "stop", Qt::QueuedConnection);
    }
}

void VpnMonitor::check() {
    const bool running = openvpn_manager::isRunning();
    // An end and restart between two checks goes unnoticed, as both see a running process.
    if (running == m_lastRunning) {
        return;
    }
    m_lastRunning = running;
    qDebug() << "VpnMonitor signals" << (running ? "running" : "stopped") << "state";
    // Queued so that the signal is emitted on this object's thread, not the monitor thread. The
    // methods are looked up by name at run time, so renaming them means changing these strings.
    QMetaObject::invokeMethod(this, running ? "emitVpnStarted" : "emitVpnStopped",
                              Qt::QueuedConnection);
}

void VpnMonitor::emitVpnStarted() {
    emit vpnStarted();
}

void VpnMonitor::emitVpnStopped() {
    emit vpnStopped();
}
