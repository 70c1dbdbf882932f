/*
 * Turns the OpenVPN client's console output into answers: bytes are decoded strictly as UTF-8, the
 * text is matched against fixed markers for a state, and its lines are searched for reasons. The
 * functions keep nothing between calls, so each one judges just the text it is given.
 */
#include "ZRVPNOutputParser.h"

#include "ZRVPNStatus.h"

#include <QStringList>
#include <QTextCodec>

const QString ZRVPNOutputParser::FilesReadText = QStringLiteral("ovpncli: files read");

namespace {

QStringList linesOf(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        // The line end may be "\r\n"; a "\r" left in place would make the whole-line comparison in
        // saysFilesRead() fail.
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    return lines;
}

} // namespace

int ZRVPNOutputParser::statusForOutput(const QString& text) {
    // "DISCONNECTED" contains "CONNECTED", so finding the longer word has to rule out state 3. A
    // chunk holding both words gives 1, in whichever order they stand.
    const bool disconnected = text.contains(QLatin1String("DISCONNECTED"));
    if (text.contains(QLatin1String("CONNECTED")) && !disconnected) {
        return ZRVPNStatusConnected;
    }
    // Tested before AUTH_FAILED: a chunk with both "AUTH_FAILED" and "DISCONNECTED" gives 1, not
    // 0.
    if (disconnected || text.contains(QLatin1String("Exiting due to signal")) ||
        text.contains(QLatin1String("connect error")) || text.contains(QLatin1String("killall"))) {
        return ZRVPNStatusDisconnected;
    }
    if (text.contains(QLatin1String("AUTH_FAILED"))) {
        return ZRVPNStatusAuthenticationFailed;
    }
    return NoChange;
}

bool ZRVPNOutputParser::decodeChunk(const QByteArray& chunk, QString* text) {
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    const QString decoded = codec->toUnicode(chunk.constData(), chunk.size(), &state);
    // remainingChars catches a character cut off at the end of the chunk, such as two of the three
    // bytes of a euro sign. *text is left untouched on failure.
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        return false;
    }
    if (text) {
        *text = decoded;
    }
    return true;
}

bool ZRVPNOutputParser::saysFilesRead(const QString& text) {
    return linesOf(text).contains(FilesReadText);
}

QString ZRVPNOutputParser::refusalReason(const QString& text) {
    static const QString prefix = QStringLiteral("ovpncli: ");
    for (const QString& line : linesOf(text)) {
        if (line.startsWith(prefix + QStringLiteral("configuration refused: ")) ||
            line.startsWith(prefix + QStringLiteral("credentials refused: ")) ||
            line.startsWith(prefix + QStringLiteral("run refused: "))) {
            // Only "ovpncli: " is cut, so the kind of refusal stays in the reason; runEndReason()
            // cuts its whole prefix.
            return line.mid(prefix.size());
        }
    }
    return QString();
}

QString ZRVPNOutputParser::runEndReason(const QString& text) {
    static const QString prefix = QStringLiteral("ovpncli: run ended: ");
    for (const QString& line : linesOf(text)) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size());
        }
    }
    return QString();
}

QString ZRVPNOutputParser::sudoLine(const QString& text) {
    for (const QString& line : linesOf(text)) {
        if (line.startsWith(QLatin1String("sudo: "))) {
            return line;
        }
    }
    return QString();
}
