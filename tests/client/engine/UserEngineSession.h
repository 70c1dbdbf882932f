#pragma once

// The engine program of the test user (engine-user-session), started as that
// user by the root test in a clean environment with the user's own folders,
// and driven by lines: what it says comes as lines, read from a mark on.

#include <QProcess>
#include <QStringList>
#include <QtTest>

#include <sys/types.h>

namespace enginetest {

class UserEngineSession {
public:
    ~UserEngineSession() { kill(); }

    // Runs `command` as the user (uid and gid alike) with HOME and the XDG
    // folders below `home`, and waits for its "ready".
    bool start(uid_t uid, const QString& home, const QStringList& command) {
        m_process.setProgram(QStringLiteral("setpriv"));
        m_process.setArguments(
            QStringList{QStringLiteral("--reuid=%1").arg(uid),
                        QStringLiteral("--regid=%1").arg(uid), QStringLiteral("--init-groups"),
                        QStringLiteral("env"), QStringLiteral("-i"), QStringLiteral("HOME=") + home,
                        QStringLiteral("XDG_RUNTIME_DIR=") + home + QStringLiteral("/runtime"),
                        QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/config"),
                        QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/data"),
                        QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LANG=C.UTF-8")} +
            command);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            m_pending += m_process.readAllStandardOutput();
            int end;
            while ((end = m_pending.indexOf('\n')) >= 0) {
                m_lines.append(QString::fromUtf8(m_pending.left(end)));
                m_pending.remove(0, end + 1);
            }
        });
        m_process.start();
        return m_process.waitForStarted(60000) && waitFor(QStringLiteral("ready"));
    }
    void send(const QString& line) { m_process.write(line.toUtf8() + '\n'); }
    void mark() { m_mark = m_lines.size(); }
    QStringList lines() const { return m_lines; }
    QStringList since() const { return m_lines.mid(m_mark); }
    // The line came after the mark (false once the program has ended without it).
    bool waitFor(const QString& line, int timeoutMs = 60000) {
        return QTest::qWaitFor([&] { return since().contains(line) || !running(); }, timeoutMs) &&
               since().contains(line);
    }
    // The first line after the mark that starts with `prefix`, once it came.
    QString answer(const QString& prefix, int timeoutMs = 60000) {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& line : since()) {
                    if (line.startsWith(prefix)) {
                        found = line;
                        return true;
                    }
                }
                return !running();
            },
            timeoutMs);
        return found;
    }
    // The states after the mark: "state N" (the callback) or "signal N" (the screens').
    QList<int> states(const QString& kind = QStringLiteral("state")) const {
        QList<int> found;
        for (const QString& line : since()) {
            if (line.startsWith(kind + QLatin1Char(' '))) {
                found.append(line.section(QLatin1Char(' '), 1, 1).toInt());
            }
        }
        return found;
    }
    // A log line after the mark that holds the text.
    bool logged(const QString& text) const {
        for (const QString& line : since()) {
            if (line.startsWith(QLatin1String("log ")) && line.contains(text)) {
                return true;
            }
        }
        return false;
    }
    QString dump() const { return since().join(QLatin1Char('\n')); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    bool waitForEnd(int timeoutMs) { return !running() || m_process.waitForFinished(timeoutMs); }
    // As a logout ends it.
    void kill() {
        if (running()) {
            m_process.kill();
            m_process.waitForFinished(60000);
        }
    }

private:
    QProcess m_process;
    QStringList m_lines;
    QByteArray m_pending;
    int m_mark = 0;
};

} // namespace enginetest
