/*
 * Puts single lines on standard output and standard error, where an error message is first
 * flattened to one line and then masked.
 */
#include "ConsoleOutput.h"

#include "FileDescriptor.h"

#include <QByteArray>
#include <QRegularExpression>

#include <cerrno>
#include <unistd.h>

void ConsoleOutput::printText(const char* text) {
    // A reader that is gone leaves nothing sensible to do.
    FileDescriptor::writeAll(STDOUT_FILENO, std::string(text) + '\n');
}

void ConsoleOutput::printError(const QString& message) {
    QString clean;
    // This comes before the masking: "connect", a line feed and "error" turn into "connect error",
    // which the pattern then finds.
    for (const QChar c : message)
        clean += (c.category() == QChar::Other_Control) ? QChar(' ') : c;
    FileDescriptor::writeAll(STDERR_FILENO,
                             ("ovpncli: " + maskStateTexts(clean).toUtf8() + '\n').toStdString());
}

QString ConsoleOutput::maskStateTexts(QString message) {
    // DISCONNECTED contains CONNECTED, so one pattern covers both.
    static const QRegularExpression texts(
        QStringLiteral("connected|auth_failed|connect error|exiting due to signal|killall"),
        QRegularExpression::CaseInsensitiveOption);
    // "DISCONNECTED" comes out as "DIS[...]".
    return message.replace(texts, QStringLiteral("[...]"));
}
