#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class QSocketNotifier;

// The openvpn child. It lives in a process group of its own (a Ctrl-C on the
// terminal reaches ovpncli only, which then ends openvpn in order), and the
// kernel sends it SIGTERM when ovpncli dies, however that happens.
//
// It is started the way posix_spawn starts a program (the child shares this
// process's memory until it executes openvpn) rather than with a fork: a
// fork copies the maps of everything ovpncli has loaded and then faults on
// each page written while the child execs, which every connection start
// would wait for. Its standard output and error come through one pipe; its
// end is seen through a pidfd.
class OpenVpnProcess : public QObject {
    Q_OBJECT
public:
    explicit OpenVpnProcess(QObject* parent = nullptr);
    // A child still running is killed and reaped.
    ~OpenVpnProcess() override;

    // Standard input is the null device. False with the reason in *error
    // when the program cannot be executed; nothing runs then.
    bool start(const QString& program, const QStringList& arguments,
               const QString& workingDirectory, QString* error);
    bool running() const { return m_pid > 0; }
    pid_t processId() const { return m_pid; }
    void terminate();
    void kill();
    // Waits up to msecs for the child to end; true once it has ended.
    bool waitForFinished(int msecs);

    bool canReadLine() const { return m_buffer.contains('\n'); }
    QByteArray readLine();

signals:
    void readyRead();
    // Once, after the output written before the end has been read.
    void finished();

private:
    void readOutput();
    void reap(bool block);
    void closeAll();

    pid_t m_pid = 0;
    int m_pidFd = -1;
    int m_outputFd = -1;
    QSocketNotifier* m_outputNotifier = nullptr;
    QSocketNotifier* m_endNotifier = nullptr;
    QByteArray m_buffer;
};
