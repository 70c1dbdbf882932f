#pragma once

#include <functional>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTcpSocket>

// A control client of corvashelm for the tests: a log-sink connection and a
// command connection on 127.0.0.1:10014 that speak the service's line framing.
// Replies are matched by their tag; events are collected in arrival order.
class ZmrTestClient : public QObject {
    Q_OBJECT
public:
    struct Frame {
        QString name; // event name or reply tag
        QStringList values;
        qint64 atMs = 0; // time since the client was made
    };

    explicit ZmrTestClient(QObject* parent = nullptr);

    static constexpr quint16 kPort = 10014;
    static constexpr int kHandshakeNumber = 73910;

    // Spins the event loop until the condition holds or the time is up.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs);

    bool connectLogSink(int timeoutMs = 15000);
    bool connectCommand(int timeoutMs = 15000);
    // The whole handshake; returns the service's last answer ("2702", "2701" or
    // empty when the connection ended).
    QString handshake(const QString& appDir, const QString& dataDir, int timeoutMs = 10000);
    // The raw handshake lines, for the negative cases.
    void sendRaw(const QByteArray& bytes);
    QString readHandshakeLine(int timeoutMs = 10000);

    // Sends a request and returns its tag.
    QString send(const QString& name, const QStringList& arguments = {});
    // Sends and waits for the reply; false when none came in time.
    bool request(const QString& name, const QStringList& arguments, QStringList* values = nullptr,
                 int timeoutMs = 30000);
    bool hasReply(const QString& tag) const { return m_replies.contains(tag); }

    // Events of one name received so far (all when the name is empty).
    QList<Frame> events(const QString& name = QString()) const;
    // Waits for the n-th event (counting from 1) of that name.
    bool waitForEvent(const QString& name, int timeoutMs, int n = 1);
    // Waits for a state event with this value after position `from` of the event list.
    bool waitForState(int state, int timeoutMs, int from = 0);
    int eventCount() const { return m_events.size(); }
    QList<Frame> eventsSince(int from) const { return m_events.mid(from); }
    QStringList stateHistory() const;

    QStringList logLines() const { return m_logLines; }
    // Every event and log line received, for the record of a failed test.
    void printTranscript() const;
    // Arrival time (ms since the client was made) of the first log line after
    // position `from` that contains the text; -1 when none.
    qint64 logTime(const QString& text, int from = 0, int* index = nullptr) const;
    qint64 elapsedMs() const { return m_clock.elapsed(); }
    bool commandConnected() const { return m_command.state() == QAbstractSocket::ConnectedState; }
    bool sinkConnected() const { return m_sink.state() == QAbstractSocket::ConnectedState; }
    void closeCommand();
    void closeAll();

    // A VpnAuthData text as the client sends it.
    static QString authDataText(const QString& host, const QString& user, const QString& password,
                                bool encrypted);
    static QString serverText(const QString& name, const QString& host, const QString& country);
    static QString clusterText(const QString& name, const QString& country,
                               const QStringList& servers);

private slots:
    void onSinkReadyRead();
    void onCommandReadyRead();

private:
    void parseFrames();

    QTcpSocket m_sink;
    QTcpSocket m_command;
    bool m_handshakeDone = false;
    QByteArray m_sinkBuffer;
    QStringList m_logLines;
    QList<qint64> m_logTimes;
    QList<QByteArray> m_pending; // complete command lines not yet parsed
    QMap<QString, QStringList> m_replies;
    QList<Frame> m_events;
    int m_nextTag = 1;
    QElapsedTimer m_clock;
};
