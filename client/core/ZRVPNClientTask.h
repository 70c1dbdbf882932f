#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

// One run of the OpenVPN client. It lives on the engine's output thread, where
// its output and its end are handled; it deletes itself once its process has ended.
class ZRVPNClientTask : public QObject {
    Q_OBJECT
public:
    using OutputHandler = std::function<void(const QByteArray& chunk)>;
    using TerminationHandler = std::function<void(int exitCode, const QByteArray& unread)>;

    ZRVPNClientTask(const QString& program, const QStringList& arguments, OutputHandler onOutput,
                    TerminationHandler onTermination);

    // Moves a new task to the thread and launches it there, blocking until the
    // launch is done. Returns the process id, or 0 with the reason in *error
    // (the task is then gone).
    static qint64 launch(ZRVPNClientTask* task, QThread* thread, QString* error);

private:
    qint64 launchHere(QString* error);
    void readOutput();
    void finish(int exitCode);

    QString m_program;
    QStringList m_arguments;
    OutputHandler m_onOutput;
    TerminationHandler m_onTermination;
    QProcess* m_process = nullptr;
    bool m_finished = false;
};
