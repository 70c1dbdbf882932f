#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace platform {

// How one run of a child process ended.
struct ProcessResult {
    enum class Outcome { Finished, FailedToStart, TimedOut, Crashed };

    Outcome outcome = Outcome::FailedToStart;
    int exitCode = -1; // meaningful when Finished
    QByteArray standardOutput;
    QByteArray standardError; // empty when the channels were merged
    // The child's process id once it had started (with newSession also the id
    // of its session, where what it started may outlive it); 0 when it never started.
    qint64 processId = 0;
    // Why the run did not finish normally; a fixed text that never holds the arguments.
    QString error;

    bool finished() const { return outcome == Outcome::Finished; }
    bool succeeded() const { return finished() && exitCode == 0; }
};

struct ProcessOptions {
    int startTimeoutMs = 10000;
    // Longest run; then a termination request, and a kill killGraceMs later.
    int finishTimeoutMs = 20000;
    int killGraceMs = 500;
    bool mergeChannels = false;
    // Written to the child's standard input, which is then closed; without it the
    // child reads the null device.
    std::optional<QByteArray> standardInput;
    std::optional<QProcessEnvironment> environment;
    QString workingDirectory;
    // Output beyond this is dropped, so a chatty child cannot exhaust memory.
    qint64 maxOutputBytes = 16 * 1024 * 1024;
    // The child starts a session of its own: it has no controlling terminal, so
    // sudo never puts it on a pseudo-terminal and no terminal signal reaches it.
    bool newSession = false;
};

// The client's one way to run a program to its end: an argument list (never a
// shell unless the program is one with a fixed command text), bounded start and
// run times, and the outcome as a value.
class ProcessRunner {
public:
    using Completion = std::function<void(const ProcessResult& result)>;
    using OutputHandler = std::function<void(const QByteArray& chunk)>;

    // Runs on the calling thread and returns when the child has ended.
    static ProcessResult run(const QString& program, const QStringList& arguments,
                             const ProcessOptions& options = {});

    // Runs on a worker thread; the completion runs on the main queue.
    static void runAsync(const QString& program, const QStringList& arguments,
                         const ProcessOptions& options, Completion completion);

    // A long-running child whose output is handed over as it arrives. Its
    // handlers run on the runner's stream thread: onOutput for every chunk
    // (merged or not, standard output only unless the channels are merged),
    // then onFinished once, after the child has ended and its last output has
    // gone to onOutput. Returns once the child has been executed: its process
    // id, or 0 with the reason in *error (onFinished is not called then).
    // finishTimeoutMs <= 0 lets the child run until it ends or is ended;
    // standardInput is not used (the child reads the null device).
    static qint64 runStreaming(const QString& program, const QStringList& arguments,
                               const ProcessOptions& options, OutputHandler onOutput,
                               Completion onFinished, QString* error = nullptr);

    static QString outcomeName(ProcessResult::Outcome outcome);
};

} // namespace platform
