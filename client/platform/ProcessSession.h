#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>

class QSocketNotifier;
class QTimer;

namespace platform {

// The processes of one session, seen from outside. A child started with a
// session of its own (ProcessOptions::newSession) leaves what it started in
// the session whose id is the child's process id, also once the child itself
// has been killed: sudo killed after a time-out leaves its command running
// there. Nothing of the session is signalled; its end is watched through
// pidfds (a process of another user's, root's, included), and /proc is read
// again each time the watched ones have ended, since one may have started
// another before it ended.
class ProcessSession : public QObject {
    Q_OBJECT
public:
    explicit ProcessSession(qint64 sessionId, QObject* parent = nullptr);
    ~ProcessSession() override;

    qint64 sessionId() const { return m_sessionId; }
    // The processes of the session that have not ended (a zombie has).
    static QList<qint64> members(qint64 sessionId);
    // The session of a /proc/PID/stat text; -1 for a zombie or a text that is none.
    static qint64 liveSessionOfStat(const QByteArray& stat);

    // Starts the watch; ended() comes once, from the event loop, when no
    // process of the session is left (at once when none is there).
    void watch();

Q_SIGNALS:
    void ended();

private:
    void rescan();
    void release(int pidFd);
    void finish();

    qint64 m_sessionId = 0;
    // Open pidfds of the watched members, with their notifiers.
    QMap<int, QSocketNotifier*> m_watched;
    // Where pidfds cannot be had: /proc is read again at short intervals.
    QTimer* m_poll = nullptr;
    bool m_ended = false;
};

} // namespace platform
