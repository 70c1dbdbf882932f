#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

// The launcher of the backend service as a child process with a pipe on its
// standard input (NSTask with an NSPipe). The pipe exists from construction, so
// a launch that fails still leaves a pipe to write to. The client's end is
// close-on-exec, so programs started later never hold it open: the launcher
// sees the end of its input exactly when the client is gone. The launcher
// inherits standard output and error and runs in a process group of its own
// (a Ctrl-C in the client's terminal reaches only the client, which then
// tells the launcher to quit). It is never waited for; its end is only noted.
class LauncherProcess : public QObject {
    Q_OBJECT

public:
    explicit LauncherProcess(QObject* parent = nullptr);
    // Closes the client's ends of the pipe (the launcher reads the end of input).
    ~LauncherProcess() override;

    // Whether `path` names a file (not a folder) that is there; else `error` says why.
    static bool isReachable(const QString& path, QString* error);

    bool hasInputPipe() const { return m_writeFd >= 0; }
    bool launch(const QString& program, QString* error);
    bool isLaunched() const { return m_pid > 0; }
    qint64 processIdentifier() const { return m_pid; }
    bool hasEnded() const { return m_ended; }

    // Writes to the launcher's standard input without blocking; a launcher that
    // has ended makes this fail (EPIPE), never end the client by SIGPIPE.
    bool writeInput(const QByteArray& bytes, QString* error);

Q_SIGNALS:
    // The launcher has ended (exit code, or 128 + the signal).
    void finished(int exitCode);

private:
    void reap();

    int m_readFd = -1;
    int m_writeFd = -1;
    qint64 m_pid = -1;
    int m_pidFd = -1;
    bool m_ended = false;
    QSocketNotifier* m_endWatch = nullptr;
};
