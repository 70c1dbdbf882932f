#pragma once

#include <QByteArray>
#include <QString>

// Reads the OpenVPN client's console output. A chunk is judged as a whole,
// with literal, case-sensitive substring tests; the first rule that matches wins.
class ZRVPNOutputParser {
public:
    static constexpr int NoChange = -1;

    // 3 (connected), 1 (disconnected), 0 (authentication failed) or NoChange.
    static int statusForOutput(const QString& text);

    // The chunk as UTF-8 text; false for bytes that are not valid UTF-8
    // (an incomplete sequence at the end included).
    static bool decodeChunk(const QByteArray& chunk, QString* text);
};
