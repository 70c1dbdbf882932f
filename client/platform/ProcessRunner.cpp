/*
 * Runs child programs in three ways: blocking, on a worker thread, and streaming. run() waits on a
 * QProcess in short slices and turns its end into a ProcessResult; runAsync() wraps that same call
 * in a thread and posts the result to the main queue. runStreaming() instead hops to one shared,
 * long-lived stream thread, where startStreaming() wires a StreamedChild to handlers that share a
 * StreamRun. A run that exceeds its time limit takes the same course in both designs: a
 * termination request, a grace period, then a kill.
 */
#include "ProcessRunner.h"

#include "MainQueue.h"
#include "StreamedChild.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <memory>
#include <unistd.h>

namespace platform {

namespace {

// QProcess that can start its child in a session of its own.
class ChildProcess : public QProcess {
public:
    explicit ChildProcess(bool newSession)
        : m_newSession(newSession) {}

protected:
    // Runs in the child between fork and exec.
    void setupChildProcess() override {
        // setsid() fits here because only async-signal-safe calls are allowed between fork and
        // exec.
        if (m_newSession) {
            ::setsid();
        }
    }

private:
    bool m_newSession;
};

void configure(QProcess& process, const QString& program, const QStringList& arguments,
               const ProcessOptions& options) {
    process.setProgram(program);
    process.setArguments(arguments);
    if (options.mergeChannels) {
        process.setProcessChannelMode(QProcess::MergedChannels);
    }
    // Without an explicit environment the child inherits that of this process.
    if (options.environment) {
        process.setProcessEnvironment(*options.environment);
    }
    if (!options.workingDirectory.isEmpty()) {
        process.setWorkingDirectory(options.workingDirectory);
    }
}

// The thread of every streamed child, and an object living there to run calls on.
QObject* streamContext() {
    // Built once, on first use, and kept until the process ends. The object has no parent, as
    // moveToThread() requires.
    static QObject* context = [] {
        auto* thread = new QThread();
        thread->setObjectName(QStringLiteral("ProcessRunner.stream"));
        thread->start();
        auto* object = new QObject();
        object->moveToThread(thread);
        return object;
    }();
    return context;
}

// What one streamed run shares between its handlers on the stream thread.
struct StreamRun {
    ProcessRunner::OutputHandler onOutput;
    ProcessRunner::Completion onFinished;
    // Bounds standardError only; standard output goes straight to onOutput and is not stored.
    qint64 maxOutputBytes = 0;
    QByteArray standardError;
    // Set before the child is told to stop, so that its end by a signal is reported as a time-out
    // and not as a crash.
    bool timedOut = false;
};

void appendBounded(QByteArray& target, const QByteArray& chunk, qint64 limit) {
    // With a limit of 10 and 8 bytes held, a chunk of 5 adds 2 and the next one nothing. The chunk
    // has been read by then either way, so dropping its bytes does not hold up the child.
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
    // A child can ignore the termination request but not the kill, so the second wait has no time
    // limit.
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(-1);
    }
}

} // namespace

ProcessResult ProcessRunner::run(const QString& program, const QStringList& arguments,
                                 const ProcessOptions& options) {
    ProcessResult result;
    ChildProcess process(options.newSession);
    configure(process, program, arguments, options);
    if (!options.standardInput) {
        // Must be set before start(); otherwise the child would get a pipe that nobody writes to
        // or closes.
        process.setStandardInputFile(QProcess::nullDevice());
    }

    process.start();
    if (!process.waitForStarted(options.startTimeoutMs)) {
        result.outcome = ProcessResult::Outcome::FailedToStart;
        result.error = process.error() == QProcess::Timedout ? QStringLiteral("start timed out")
                                                             : QStringLiteral("failed to start");
        // After a start time-out the child may still be on its way up, so it is stopped before
        // process goes out of scope.
        if (process.state() != QProcess::NotRunning) {
            stopOverrunningChild(process, options.killGraceMs);
        }
        return result;
    }
    result.processId = process.processId();
    if (options.standardInput) {
        // write() only buffers: the waits below send the data, and the channel closes once all of
        // it has gone.
        process.write(*options.standardInput);
        process.closeWriteChannel();
    }

    // A negative limit never expires and makes remainingTime() return -1; a limit of 0 has expired
    // at the first check.
    QDeadlineTimer deadline(options.finishTimeoutMs);
    while (process.state() != QProcess::NotRunning) {
        // With 350 ms left the next wait lasts at most 200 ms and the one after it about 150; with
        // -1 each is up to 200.
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            drain(process, result, options.maxOutputBytes);
            stopOverrunningChild(process, options.killGraceMs);
            // What the child wrote during its grace period is kept too, so a timed-out result can
            // hold partial output.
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
    // Covers a child that had already ended before the loop, whose output no pass has collected.
    drain(process, result, options.maxOutputBytes);

    // exitCode keeps its -1 here, since a signal leaves no exit code to report.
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
        // Works on copies captured by value, as the caller's arguments may be gone before the
        // thread gets here.
        const ProcessResult result = run(program, arguments, options);
        if (completion) {
            MainQueue::async([completion, result] { completion(result); });
        }
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

namespace {

// Runs on the stream thread: starts the child and wires its handlers.
qint64 startStreaming(const QString& program, const QStringList& arguments,
                      const ProcessOptions& options, const std::shared_ptr<StreamRun>& run,
                      QString* error) {
    // Created here so that the child and its timers belong to the stream thread.
    auto* child = new StreamedChild();
    StreamedChild::Options childOptions;
    childOptions.mergeChannels = options.mergeChannels;
    childOptions.newSession = options.newSession;
    childOptions.environment = options.environment;
    childOptions.workingDirectory = options.workingDirectory;
    const qint64 pid = child->start(program, arguments, childOptions, error);
    if (pid <= 0) {
        // No handler is connected yet, so onFinished cannot run for a failed start.
        delete child;
        return 0;
    }
    // Each handler holds its own reference to run, so the shared state lives as long as the
    // child's connections.
    QObject::connect(child, &StreamedChild::standardOutput, child, [run](const QByteArray& chunk) {
        if (run->onOutput) {
            run->onOutput(chunk);
        }
    });
    QObject::connect(child, &StreamedChild::standardError, child, [run](const QByteArray& chunk) {
        appendBounded(run->standardError, chunk, run->maxOutputBytes);
    });
    QObject::connect(child, &StreamedChild::finished, child,
                     [child, run](int exitCode, bool crashed) {
                         ProcessResult result;
                         if (run->timedOut) {
                             result.outcome = ProcessResult::Outcome::TimedOut;
                             result.error = QStringLiteral("timed out");
                         } else if (crashed) {
                             result.outcome = ProcessResult::Outcome::Crashed;
                             result.error = QStringLiteral("ended by a signal");
                         } else {
                             result.outcome = ProcessResult::Outcome::Finished;
                             result.exitCode = exitCode;
                         }
                         result.standardError = run->standardError;
                         // Deferred, because this handler runs inside a signal of the very object
                         // it deletes.
                         child->deleteLater();
                         if (run->onFinished) {
                             run->onFinished(result);
                         }
                     });
    if (options.finishTimeoutMs > 0) {
        const int graceMs = options.killGraceMs;
        // Both timers have the child as their context, so they are dropped when it is deleted and
        // never act on one that has gone.
        QTimer::singleShot(options.finishTimeoutMs, child, [child, run, graceMs] {
            run->timedOut = true;
            child->terminate();
            QTimer::singleShot(graceMs, child, [child] { child->kill(); });
        });
    }
    return pid;
}

} // namespace

qint64 ProcessRunner::runStreaming(const QString& program, const QStringList& arguments,
                                   const ProcessOptions& options, OutputHandler onOutput,
                                   Completion onFinished, QString* error) {
    auto run = std::make_shared<StreamRun>();
    run->onOutput = std::move(onOutput);
    run->onFinished = std::move(onFinished);
    run->maxOutputBytes = options.maxOutputBytes;
    qint64 pid = 0;
    QString reason;
    QObject* context = streamContext();
    const auto start = [&] { pid = startStreaming(program, arguments, options, run, &reason); };
    // A blocking queued call to one's own thread would deadlock, so a handler that starts another
    // child takes the direct path.
    if (QThread::currentThread() == context->thread()) {
        start();
    } else {
        // start refers to this function's locals, so the call must block until it has run.
        QMetaObject::invokeMethod(context, start, Qt::BlockingQueuedConnection);
    }
    if (pid <= 0 && error) {
        *error = reason;
    }
    return pid;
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
    // Reached only by a value outside the enumeration.
    return QString();
}

} // namespace platform
