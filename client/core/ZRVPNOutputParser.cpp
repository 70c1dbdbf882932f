#include "ZRVPNOutputParser.h"

#include "ZRVPNStatus.h"

#include <QTextCodec>

int ZRVPNOutputParser::statusForOutput(const QString& text) {
    const bool disconnected = text.contains(QLatin1String("DISCONNECTED"));
    if (text.contains(QLatin1String("CONNECTED")) && !disconnected) {
        return ZRVPNStatusConnected;
    }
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
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        return false;
    }
    if (text) {
        *text = decoded;
    }
    return true;
}
