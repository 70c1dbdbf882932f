#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Line framing of the control protocol: a first line (a request tag or an
// event name), the number of values and one line per value.
namespace ZmrFraming {

// A value may hold any character; a line break would add protocol lines, so
// CR and LF become blanks.
QString safeValue(const QString& value);

// The frame as UTF-8 text.
QByteArray frame(const QString& first, const QStringList& values);

// More arguments than any command takes, with room to spare.
constexpr int kMaxArguments = 64;

// A count line: trimmed, decimal, 0 to kMaxArguments; -1 when it is anything
// else.
int parseCount(const QByteArray& line);

// A received name as the log may show it: quoted when it looks like a command
// name, else a fixed text, so that a secret sent in its place never reaches
// the log.
QString loggableName(const QString& name);

// A received folder path as the log may show it: quoted when it is an
// absolute path of printable characters (at most kMaxLoggedPath of them),
// else a fixed text.
constexpr int kMaxLoggedPath = 512;
QString loggablePath(const QString& path);

// A raw line decoded as UTF-8 up to its first NUL byte.
QString decodeLine(const QByteArray& line);

// The text of one received line without its line feed (the last character);
// an empty decoded text stays empty.
QString lineValue(const QByteArray& line);

} // namespace ZmrFraming
