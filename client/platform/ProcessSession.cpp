#include "ProcessSession.h"

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kPollIntervalMs = 100;
// A stat line is short; the bound keeps a strange file from costing much.
constexpr qint64 kStatLimit = 4096;

QByteArray readStat(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.read(kStatLimit) : QByteArray();
}

} // namespace

ProcessSession::ProcessSession(qint64 sessionId, QObject* parent)
    : QObject(parent)
    , m_sessionId(sessionId) {}

ProcessSession::~ProcessSession() {
    for (auto it = m_watched.begin(); it != m_watched.end(); ++it) {
        delete it.value();
        ::close(it.key());
    }
}

qint64 ProcessSession::liveSessionOfStat(const QByteArray& stat) {
    // "pid (comm) state ppid pgrp session ...": the name may hold blanks and parentheses.
    const int close = stat.lastIndexOf(')');
    if (close < 0) {
        return -1;
    }
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 4 || fields.at(0) == "Z" || fields.at(0) == "X") {
        return -1;
    }
    bool numeric = false;
    const qint64 session = fields.at(3).toLongLong(&numeric);
    return numeric ? session : -1;
}

QList<qint64> ProcessSession::members(qint64 sessionId) {
    QList<qint64> found;
    if (sessionId <= 0) {
        return found;
    }
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && liveSessionOfStat(readStat(pid)) == sessionId) {
            found.append(pid);
        }
    }
    return found;
}

void ProcessSession::watch() {
    rescan();
}

void ProcessSession::rescan() {
    if (m_ended) {
        return;
    }
    const QList<qint64> pids = members(m_sessionId);
    if (pids.isEmpty()) {
        finish();
        return;
    }
    if (m_poll) {
        return; // the timer reads /proc again
    }
    for (qint64 pid : pids) {
        const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidFd < 0) {
            if (errno == ESRCH) {
                continue; // ended meanwhile
            }
            // No pidfds here: /proc at short intervals instead.
            m_poll = new QTimer(this);
            m_poll->setInterval(kPollIntervalMs);
            connect(m_poll, &QTimer::timeout, this, &ProcessSession::rescan);
            m_poll->start();
            return;
        }
        // The id may have passed to another process between the read and the
        // open: the process the pidfd holds must still be one of the session.
        if (liveSessionOfStat(readStat(pid)) != m_sessionId) {
            ::close(pidFd);
            continue;
        }
        auto* notifier = new QSocketNotifier(pidFd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, pidFd] { release(pidFd); });
        m_watched.insert(pidFd, notifier);
    }
    if (m_watched.isEmpty()) {
        // Every one ended between the two reads; look once more.
        QTimer::singleShot(0, this, &ProcessSession::rescan);
    }
}

void ProcessSession::release(int pidFd) {
    QSocketNotifier* notifier = m_watched.take(pidFd);
    if (!notifier) {
        return;
    }
    notifier->setEnabled(false);
    notifier->deleteLater();
    ::close(pidFd);
    if (m_watched.isEmpty()) {
        rescan();
    }
}

void ProcessSession::finish() {
    if (m_ended) {
        return;
    }
    m_ended = true;
    if (m_poll) {
        m_poll->stop();
    }
    // From the event loop, never inside watch(): the caller connects first.
    QTimer::singleShot(0, this, &ProcessSession::ended);
}

} // namespace platform
