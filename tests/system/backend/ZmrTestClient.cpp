/*
 * Talks to the service over two local sockets and sorts what arrives into log lines, events and
 * replies. Sink bytes are cut into timed lines; command bytes become lines in m_pending and then
 * frames, which end in m_events or, by tag, in m_replies. The order is connectCommand(),
 * handshake(), then send() or request(), because the command slot leaves its input alone until the
 * handshake has succeeded. Data arrives while the event loop runs, so the waiting methods spin it
 * through waitFor(). The static text builders produce one-line XML, since a newline ends a field
 * on the wire.
 */
#include "ZmrTestClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QXmlStreamWriter>

ZmrTestClient::ZmrTestClient(QObject* parent)
    : QObject(parent) {
    // Started before any connection, so event and log times share one zero point and can be
    // compared.
    m_clock.start();
    connect(&m_sink, &QTcpSocket::readyRead, this, &ZmrTestClient::onSinkReadyRead);
    connect(&m_command, &QTcpSocket::readyRead, this, &ZmrTestClient::onCommandReadyRead);
}

bool ZmrTestClient::waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            // One last look, as the condition may have come true between the loop's test and the
            // deadline check. The condition is thus tested even with a timeout of 0.
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending, so the short sleep keeps the loop
        // from using a whole core.
        QThread::msleep(5);
    }
    return true;
}

// Tries again until the service listens. The deadline is checked only between attempts, so the
// last one may run about a second over, and a timeout of 0 makes no attempt.
static bool connectWithRetry(QTcpSocket& socket, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Returns the socket to the unconnected state, which connectToHost needs after an attempt
        // that timed out.
        socket.abort();
        socket.connectToHost(QStringLiteral("127.0.0.1"), ZmrTestClient::kPort);
        if (socket.waitForConnected(1000)) {
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

bool ZmrTestClient::connectLogSink(int timeoutMs) {
    return connectWithRetry(m_sink, timeoutMs);
}

bool ZmrTestClient::connectCommand(int timeoutMs) {
    // A new connection begins with handshake lines again, which the slot must not take for frames.
    m_handshakeDone = false;
    return connectWithRetry(m_command, timeoutMs);
}

void ZmrTestClient::sendRaw(const QByteArray& bytes) {
    m_command.write(bytes);
    m_command.flush();
}

QString ZmrTestClient::readHandshakeLine(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!m_command.canReadLine()) {
        if (deadline.hasExpired() || m_command.state() != QAbstractSocket::ConnectedState) {
            // A peer that closed may have left a complete line in the buffer, and that line is
            // still returned. An empty result therefore means a timeout, a closed connection
            // without a line, or a blank line.
            if (!m_command.canReadLine()) {
                return QString();
            }
            break;
        }
        m_command.waitForReadyRead(50);
    }
    return QString::fromUtf8(m_command.readLine()).trimmed();
}

// Both folders go out in one write, the service answers with a number, and the client sends that
// number back. Any other first answer is returned as it is and nothing more is sent, so a negative
// test can check it.
QString ZmrTestClient::handshake(const QString& appDir, const QString& dataDir, int timeoutMs) {
    sendRaw("ZMR_SET_APP_DIR\n" + appDir.toUtf8() + "\nZMR_SET_APP_DATA_DIR\n" + dataDir.toUtf8() +
            "\n");
    const QString number = readHandshakeLine(timeoutMs);
    if (number != QString::number(kHandshakeNumber)) {
        return number;
    }
    sendRaw(number.toUtf8() + "\n");
    const QString answer = readHandshakeLine(timeoutMs);
    if (answer == QLatin1String("2702")) {
        m_handshakeDone = true;
        // Frames that came together with the answer have already had their readyRead signal, so
        // they are parsed here instead of waiting for the next data.
        if (m_command.bytesAvailable() > 0) {
            onCommandReadyRead();
        }
    }
    return answer;
}

// The first call, with name "A" and arguments "x" and "y", sends the lines A, t1, 2, x, y. An
// argument must not contain a newline, or the count would no longer match the lines.
QString ZmrTestClient::send(const QString& name, const QStringList& arguments) {
    const QString tag = QStringLiteral("t%1").arg(m_nextTag++);
    QByteArray bytes =
        name.toUtf8() + "\n" + tag.toUtf8() + "\n" + QByteArray::number(arguments.size()) + "\n";
    for (const QString& argument : arguments) {
        bytes += argument.toUtf8() + "\n";
    }
    sendRaw(bytes);
    return tag;
}

// On a timeout values is left untouched; a reply that comes later is still stored under its tag.
// Without a timeout the reply stays in m_replies, so hasReply() keeps finding it.
bool ZmrTestClient::request(const QString& name, const QStringList& arguments, QStringList* values,
                            int timeoutMs) {
    const QString tag = send(name, arguments);
    if (!waitFor([&] { return m_replies.contains(tag); }, timeoutMs)) {
        return false;
    }
    if (values) {
        *values = m_replies.value(tag);
    }
    return true;
}

void ZmrTestClient::printTranscript() const {
    for (const Frame& frame : m_events) {
        qInfo().noquote() << "event" << frame.atMs << frame.name << frame.values.join(" | ");
    }
    for (const QString& line : m_logLines) {
        qInfo().noquote() << "log" << line;
    }
}

QList<ZmrTestClient::Frame> ZmrTestClient::events(const QString& name) const {
    QList<Frame> found;
    for (const Frame& frame : m_events) {
        if (name.isEmpty() || frame.name == name) {
            found.append(frame);
        }
    }
    return found;
}

// Counts from the start of the run, so events received before the call can satisfy it at once.
bool ZmrTestClient::waitForEvent(const QString& name, int timeoutMs, int n) {
    return waitFor([&] { return events(name).size() >= n; }, timeoutMs);
}

// To ignore states already seen, take eventCount() before the action and pass it as from: with 3
// events received, from = 3 looks at the fourth onwards.
bool ZmrTestClient::waitForState(int state, int timeoutMs, int from) {
    const QString value = QString::number(state);
    return waitFor(
        [&] {
            for (const Frame& frame : m_events.mid(from)) {
                if (frame.name == QLatin1String("ZMR_ACTIVATION_STATE_CHANGED") &&
                    frame.values.value(0) == value) {
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

QStringList ZmrTestClient::stateHistory() const {
    QStringList states;
    for (const Frame& frame : events(QStringLiteral("ZMR_ACTIVATION_STATE_CHANGED"))) {
        // value(0) gives an empty string for an event without values, so the history keeps one
        // entry per state event.
        states.append(frame.values.value(0));
    }
    return states;
}

// The line at from is included, so a search for the next match starts at the found index + 1. On
// -1 index is not written.
qint64 ZmrTestClient::logTime(const QString& text, int from, int* index) const {
    for (int i = from; i < m_logLines.size(); ++i) {
        if (m_logLines.at(i).contains(text)) {
            if (index) {
                *index = i;
            }
            return m_logTimes.at(i);
        }
    }
    return -1;
}

// disconnectFromHost lets unsent bytes go out first; the abort then closes a socket that did not
// finish within 2 s.
void ZmrTestClient::closeCommand() {
    m_command.disconnectFromHost();
    if (m_command.state() != QAbstractSocket::UnconnectedState) {
        m_command.waitForDisconnected(2000);
    }
    m_command.abort();
}

void ZmrTestClient::closeAll() {
    closeCommand();
    // This client writes nothing to the sink, so there is no output to wait for.
    m_sink.abort();
}

// After "ab\ncd" the line "ab" is stored and "cd" waits for its newline. Decoding whole lines
// keeps a UTF-8 character split between two reads intact. Text and time are appended together, so
// one index serves both lists. The time is that of reading, not of sending.
void ZmrTestClient::onSinkReadyRead() {
    m_sinkBuffer += m_sink.readAll();
    int end;
    while ((end = m_sinkBuffer.indexOf('\n')) >= 0) {
        m_logLines.append(QString::fromUtf8(m_sinkBuffer.left(end)));
        m_logTimes.append(m_clock.elapsed());
        m_sinkBuffer.remove(0, end + 1);
    }
}

void ZmrTestClient::onCommandReadyRead() {
    // waitForReadyRead emits readyRead as well, so this slot also runs in the middle of a
    // handshake.
    if (!m_handshakeDone) {
        return; // the handshake reads its lines itself
    }
    while (m_command.canReadLine()) {
        QByteArray line = m_command.readLine();
        // canReadLine guarantees the final newline, so exactly that one character is removed.
        line.chop(1);
        m_pending.append(line);
    }
    parseFrames();
}

// A frame is complete when its count line and all of its values are there.
void ZmrTestClient::parseFrames() {
    // With t1, 2, a, b, ZMR_X pending, the count 2 needs four lines: the frame t1 with a and b is
    // taken, and ZMR_X stays until its count line arrives.
    while (m_pending.size() >= 2) {
        bool ok = false;
        const int count = m_pending.at(1).toInt(&ok);
        if (!ok || count < 0) {
            qWarning("ZmrTestClient: bad frame %s / %s", m_pending.at(0).constData(),
                     m_pending.at(1).constData());
            // Dropping a single line lets the next one be tried as a name, so parsing can find the
            // start of a later frame.
            m_pending.removeFirst();
            continue;
        }
        // Nothing has been removed yet, so the next call starts again at the same name.
        if (m_pending.size() < 2 + count) {
            return;
        }
        Frame frame;
        frame.name = QString::fromUtf8(m_pending.at(0));
        for (int i = 0; i < count; ++i) {
            frame.values.append(QString::fromUtf8(m_pending.at(2 + i)));
        }
        frame.atMs = m_clock.elapsed();
        m_pending.erase(m_pending.begin(), m_pending.begin() + 2 + count);
        // Tags made by send() begin with "t", so this prefix is enough to tell events from
        // replies.
        if (frame.name.startsWith(QLatin1String("ZMR_"))) {
            m_events.append(frame);
        } else {
            m_replies.insert(frame.name, frame.values);
        }
    }
}

// The writer escapes markup characters in the values. It also ends the document with a newline,
// which would break the line framing and is removed.
QString ZmrTestClient::authDataText(const QString& host, const QString& user,
                                    const QString& password, bool encrypted) {
    QString text;
    QXmlStreamWriter writer(&text);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("VpnAuthData"));
    writer.writeTextElement(QStringLiteral("host"), host);
    writer.writeTextElement(QStringLiteral("username"), user);
    writer.writeTextElement(QStringLiteral("password"), password);
    writer.writeTextElement(QStringLiteral("encrypted"), encrypted ? "1" : "0");
    writer.writeEndElement();
    writer.writeEndDocument();
    return text.remove(QLatin1Char('\n'));
}

// Writes the elements in the order of the list, one level below the root.
static QString oneLineXml(const QString& root, const QList<QPair<QString, QString>>& fields) {
    QString text;
    QXmlStreamWriter writer(&text);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(root);
    for (const auto& field : fields) {
        writer.writeTextElement(field.first, field.second);
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    text.remove(QLatin1Char('\n'));
    return text.trimmed();
}

// City and state are present but empty, so the text still has all five elements.
QString ZmrTestClient::serverText(const QString& name, const QString& host,
                                  const QString& country) {
    return oneLineXml(QStringLiteral("VpnServer"), {{"name", name},
                                                    {"host", host},
                                                    {"city", QString()},
                                                    {"country", country},
                                                    {"state", QString()}});
}

// The name serves as the description too. The separator is plain text to the writer, which escapes
// its angle brackets, so it stays inside the servers element and is not read as a tag.
QString ZmrTestClient::clusterText(const QString& name, const QString& country,
                                   const QStringList& servers) {
    return oneLineXml(QStringLiteral("VpnCluster"),
                      {{"name", name},
                       {"description", name},
                       {"country", country},
                       {"servers", servers.join(QStringLiteral("<separator>"))}});
}
