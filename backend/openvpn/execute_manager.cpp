/*
 * Runs other programs through QProcess, either waiting for the end or detached. Both waiting
 * functions share start_and_wait, which blocks the calling thread for at most about 32 s: 10 to
 * start, 20 to finish and 2 after the termination request.
 */
#include "execute_manager.h"

#include <QDebug>
#include <QProcess>

namespace execute_manager {

namespace {

// After a polite termination request the process gets this long before the
// process object's destruction kills it.
constexpr int kTerminateGraceMs = 2000;

// True means that the process ended in time, not that it succeeded; that is for the exit code to
// tell. On false *exitCode keeps its old value, so callers should set it beforehand. exitCode may
// be null.
bool start_and_wait(QProcess& process, const QString& program, const QStringList& arguments,
                    int* exitCode) {
    process.start(program, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(kStartTimeoutMs)) {
        qWarning() << "Failed to start" << program << "by timeout";
        return false;
    }
    if (!process.waitForFinished(kFinishTimeoutMs)) {
        qWarning() << "Terminating process of " << program << "by timeout";
        process.terminate();
        process.waitForFinished(kTerminateGraceMs);
        return false;
    }
    if (exitCode) {
        *exitCode = process.exitCode();
    }
    return true;
}

} // namespace

bool execute_and_wait(const QString& program, const QStringList& arguments, int* exitCode) {
    QProcess process;
    return start_and_wait(process, program, arguments, exitCode);
}

bool execute_and_get_stdout(QString& output, const QString& program, const QStringList& arguments,
                            int* exitCode, const QString& description) {
    Q_UNUSED(description);
    QProcess process;
    const bool finished = start_and_wait(process, program, arguments, exitCode);
    // The process object must still exist here, as it holds the buffered output.
    QByteArray bytes = process.readAllStandardOutput();
    const int nul = bytes.indexOf('\0');
    // Output of "ab", a NUL and "cd" becomes "ab".
    if (nul >= 0) {
        bytes.truncate(nul);
    }
    output = QString::fromUtf8(bytes);
    return finished;
}

bool execute_nowait(const QString& program, const QStringList& arguments) {
    // True says only that the program was launched; its exit code is never known here.
    if (!QProcess::startDetached(program, arguments)) {
        qWarning() << "EM: Failed to start" << program;
        return false;
    }
    return true;
}

} // namespace execute_manager
