#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

class QSocketNotifier;

namespace platform {

// A long-running child whose output is read as it arrives. It is started with
// posix_spawn: unlike QProcess's fork, that copies none of this process's
// memory maps, which in a large multi-threaded client cost every start
// milliseconds (the copy, then a fault on each page written while the child
// execs). Its end is seen through a pidfd. Lives on one thread with an event loop.
class StreamedChild : public QObject {
    Q_OBJECT
public:
    struct Options {
        bool mergeChannels = false;
        // A session of its own: no controlling terminal, no terminal signals.
        bool newSession = false;
        std::optional<QProcessEnvironment> environment;
        QString workingDirectory;
    };

    explicit StreamedChild(QObject* parent = nullptr);
    // A child still running is killed and reaped.
    ~StreamedChild() override;

    // Standard input is the null device. The child's process id once it has
    // been executed, or 0 with the reason in *error (nothing runs then).
    qint64 start(const QString& program, const QStringList& arguments, const Options& options,
                 QString* error);
    bool running() const { return m_pid > 0; }
    void terminate();
    void kill();

Q_SIGNALS:
    // Merged output comes as standardOutput.
    void standardOutput(const QByteArray& chunk);
    void standardError(const QByteArray& chunk);
    // Once, after the last output has been handed over.
    void finished(int exitCode, bool crashed);

private:
    struct Channel {
        int fd = -1;
        QSocketNotifier* notifier = nullptr;
    };
    void read(Channel& channel, bool isError);
    void closeChannel(Channel& channel);
    void reap();
    void release();

    pid_t m_pid = 0;
    int m_pidFd = -1;
    QSocketNotifier* m_endNotifier = nullptr;
    Channel m_output;
    Channel m_error;
};

} // namespace platform
