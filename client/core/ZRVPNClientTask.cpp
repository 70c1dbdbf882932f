/*
 * Runs one external process on a worker thread and hands its output and its end to two callbacks
 * there. launch moves the task over and blocks until the start has worked or failed; from then on
 * the process's signals drive readOutput and finish. These and launchHere share that thread, so
 * m_finished needs no lock.
 */
#include "ZRVPNClientTask.h"

#include <QProcess>
#include <QThread>

namespace {
const int kStartTimeoutMs = 10000;
}

ZRVPNClientTask::ZRVPNClientTask(const QString& program, const QStringList& arguments,
                                 OutputHandler onOutput, TerminationHandler onTermination)
    : m_program(program)
    , m_arguments(arguments)
    , m_onOutput(std::move(onOutput))
    , m_onTermination(std::move(onTermination)) {}

// The thread must not be the caller's own and must run an event loop, or the blocking call never
// returns.
qint64 ZRVPNClientTask::launch(ZRVPNClientTask* task, QThread* thread, QString* error) {
    task->moveToThread(thread);
    qint64 pid = 0;
    QString reason;
    QMetaObject::invokeMethod(
        task, [task, &pid, &reason] { pid = task->launchHere(&reason); },
        Qt::BlockingQueuedConnection);
    if (pid <= 0) {
        task->deleteLater();
        if (error) {
            *error = reason;
        }
    }
    // After a good start the task may already have ended and deleted itself, so its pointer is not
    // to be used from here on.
    return pid;
}

qint64 ZRVPNClientTask::launchHere(QString* error) {
    m_process = new QProcess(this);
    m_process->setProgram(m_program);
    m_process->setArguments(m_arguments);
    // Nothing is ever written to the client: it sees the end of its input at once.
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ZRVPNClientTask::readOutput);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int exitCode, QProcess::ExitStatus) { finish(exitCode); });
    m_process->start();
    if (!m_process->waitForStarted(kStartTimeoutMs)) {
        *error = m_process->errorString();
        // Set before the kill, so that the end it causes does not reach the termination handler;
        // launch deletes the task.
        m_finished = true;
        m_process->kill();
        return 0;
    }
    return m_process->processId();
}

void ZRVPNClientTask::readOutput() {
    if (m_finished) {
        return;
    }
    const QByteArray chunk = m_process->readAllStandardOutput();
    if (!chunk.isEmpty() && m_onOutput) {
        m_onOutput(chunk);
    }
}

void ZRVPNClientTask::finish(int exitCode) {
    if (m_finished) {
        return;
    }
    m_finished = true;
    const QByteArray unread = m_process->readAllStandardOutput();
    if (m_onTermination) {
        m_onTermination(exitCode, unread);
    }
    deleteLater();
}
