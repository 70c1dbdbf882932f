#pragma once

#include <QByteArray>
#include <QString>

// Reads the OpenVPN client's console output. A chunk is judged as a whole,
// with literal, case-sensitive substring tests; the first rule that matches wins.
class ZRVPNOutputParser {
public:
    static constexpr int NoChange = -1;
    // What the client prints once it has read the engine's files.
    static const QString FilesReadText; // "ovpncli: files read"

    // 3 (connected), 1 (disconnected), 0 (authentication failed) or NoChange.
    static int statusForOutput(const QString& text);

    // The chunk as UTF-8 text; false for bytes that are not valid UTF-8
    // (an incomplete sequence at the end included).
    static bool decodeChunk(const QByteArray& chunk, QString* text);

    // True when a line of the text is the client's "files read" line.
    static bool saysFilesRead(const QString& text);
    // Why the client refused to run ("configuration refused: line 3: ...",
    // "run refused: another user's VPN connection is up"), or null when no
    // line of the text says so.
    static QString refusalReason(const QString& text);
    // Why the client ended a run that could not stay safe ("ovpncli: run
    // ended: REASON", DNS that could not be applied, say): REASON, or null.
    static QString runEndReason(const QString& text);
    // The first line that sudo wrote ("sudo: a password is required"), or null.
    static QString sudoLine(const QString& text);
};
