#include "ProcessRunner.h"

#include "MainQueue.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

namespace platform {

namespace {

void appendBounded(QByteArray& target, const QByteArray& chunk, qint64 limit) {
    const qint64 room = limit - target.size();
    if (room > 0) {
        target.append(chunk.left(static_cast<int>(qMin<qint64>(room, chunk.size()))));
    }
}

// Reads what the child wrote so far, keeping at most the limit of each channel.
void drain(QProcess& process, ProcessResult& result, qint64 limit) {
    appendBounded(result.standardOutput, process.readAllStandardOutput(), limit);
    appendBounded(result.standardError, process.readAllStandardError(), limit);
}

void stopOverrunningChild(QProcess& process, int graceMs) {
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(-1);
    }
}

} // namespace

ProcessResult ProcessRunner::run(const QString& program, const QStringList& arguments,
                                 const ProcessOptions& options) {
    ProcessResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (options.mergeChannels) {
        process.setProcessChannelMode(QProcess::MergedChannels);
    }
    if (options.environment) {
        process.setProcessEnvironment(*options.environment);
    }
    if (!options.workingDirectory.isEmpty()) {
        process.setWorkingDirectory(options.workingDirectory);
    }
    if (!options.standardInput) {
        process.setStandardInputFile(QProcess::nullDevice());
    }

    process.start();
    if (!process.waitForStarted(options.startTimeoutMs)) {
        result.outcome = ProcessResult::Outcome::FailedToStart;
        result.error = process.error() == QProcess::Timedout ? QStringLiteral("start timed out")
                                                             : QStringLiteral("failed to start");
        if (process.state() != QProcess::NotRunning) {
            stopOverrunningChild(process, options.killGraceMs);
        }
        return result;
    }
    if (options.standardInput) {
        process.write(*options.standardInput);
        process.closeWriteChannel();
    }

    QDeadlineTimer deadline(options.finishTimeoutMs);
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            drain(process, result, options.maxOutputBytes);
            stopOverrunningChild(process, options.killGraceMs);
            drain(process, result, options.maxOutputBytes);
            result.outcome = ProcessResult::Outcome::TimedOut;
            result.error = QStringLiteral("timed out");
            return result;
        }
        // Waiting in slices reads the pipes as output arrives, so a full pipe never
        // stalls the child, and lets the copy be trimmed to its limit.
        process.waitForFinished(static_cast<int>(left < 0 ? 200 : qMin<qint64>(left, 200)));
        drain(process, result, options.maxOutputBytes);
    }
    drain(process, result, options.maxOutputBytes);

    if (process.exitStatus() == QProcess::CrashExit) {
        result.outcome = ProcessResult::Outcome::Crashed;
        result.error = QStringLiteral("ended by a signal");
        return result;
    }
    result.outcome = ProcessResult::Outcome::Finished;
    result.exitCode = process.exitCode();
    return result;
}

void ProcessRunner::runAsync(const QString& program, const QStringList& arguments,
                             const ProcessOptions& options, Completion completion) {
    // A thread of its own: a pooled thread could be held for the whole time-out
    // by a slow child and starve unrelated work.
    // Call from a thread with an event loop (the main thread): the worker is
    // deleted there.
    QThread* worker = QThread::create([program, arguments, options, completion]() {
        const ProcessResult result = run(program, arguments, options);
        if (completion) {
            MainQueue::async([completion, result] { completion(result); });
        }
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

QString ProcessRunner::outcomeName(ProcessResult::Outcome outcome) {
    switch (outcome) {
    case ProcessResult::Outcome::Finished:
        return QStringLiteral("finished");
    case ProcessResult::Outcome::FailedToStart:
        return QStringLiteral("failed to start");
    case ProcessResult::Outcome::TimedOut:
        return QStringLiteral("timed out");
    case ProcessResult::Outcome::Crashed:
        return QStringLiteral("crashed");
    }
    return QString();
}

} // namespace platform
