#pragma once

#include <QLockFile>
#include <QObject>
#include <QScopedPointer>
#include <QString>

class QLocalServer;

// One running application per user. The first start holds a lock file and
// listens on a local socket, both in the user's private runtime folder (mode
// 0700, so no other user can reach them); a later start finds the lock taken,
// asks the running one through the socket to come forward and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr int AnswerTimeoutMs = 5000;

    // `folder` is the private folder; an empty one means no guard at all.
    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one instance from now on; false when
    // another instance is running. Without a usable folder every start is
    // the one instance (`error` says why).
    bool claim(QString* error = nullptr);
    // Asks the running instance to come forward; false when it did not answer
    // within `timeoutMs`.
    bool activateRunning(int timeoutMs = AnswerTimeoutMs, QString* error = nullptr);

    QString socketPath() const;

Q_SIGNALS:
    // A later start asked for the window.
    void activationRequested();

private:
    void serveConnection();

    QString m_folder;
    QScopedPointer<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
