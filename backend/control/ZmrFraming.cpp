/*
 * Builds and parses the lines of the control protocol. Outgoing texts pass through safeValue, so
 * the number of lines always fits the count sent, and both parsers of incoming lines start from
 * decodeLine. Two further functions decide how received text may appear in the log.
 */
#include "ZmrFraming.h"

#include <QRegularExpression>

namespace ZmrFraming {

QString safeValue(const QString& value) {
    QString safe = value;
    safe.replace(QLatin1Char('\r'), QLatin1Char(' '));
    safe.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return safe;
}

// For example, "A" with the values "x" and "y\nz" becomes "A\n2\nx\ny z\n".
QByteArray frame(const QString& first, const QStringList& values) {
    QString text =
        safeValue(first) + QLatin1Char('\n') + QString::number(values.size()) + QLatin1Char('\n');
    for (const QString& value : values) {
        text += safeValue(value) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

int parseCount(const QByteArray& line) {
    bool ok = false;
    // Trimming takes off the line ending, so "3\r\n" gives 3; "65" is over the limit and gives -1.
    const int count = decodeLine(line).trimmed().toInt(&ok, 10);
    return ok && count >= 0 && count <= kMaxArguments ? count : -1;
}

QString loggableName(const QString& name) {
    static const QRegularExpression commandName(QStringLiteral("^[A-Z][A-Z0-9_]{0,63}$"));
    if (commandName.match(name).hasMatch()) {
        return QLatin1Char('"') + name + QLatin1Char('"');
    }
    return QStringLiteral("(not a command name)");
}

QString loggablePath(const QString& path) {
    bool printable = path.startsWith(QLatin1Char('/')) && path.size() <= kMaxLoggedPath;
    for (const QChar c : path) {
        printable = printable && c.isPrint();
    }
    return printable ? QLatin1Char('"') + path + QLatin1Char('"')
                     : QStringLiteral("(not a folder path)");
}

QString decodeLine(const QByteArray& line) {
    const int nul = line.indexOf('\0');
    return QString::fromUtf8(nul >= 0 ? line.left(nul) : line);
}

QString lineValue(const QByteArray& line) {
    QString text = decodeLine(line);
    // Unconditional, so the line must still carry its line feed: "abc\n" gives "abc".
    text.chop(1);
    return text;
}

} // namespace ZmrFraming
