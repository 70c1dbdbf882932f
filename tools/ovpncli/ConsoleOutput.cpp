#include "ConsoleOutput.h"

#include <QByteArray>
#include <QRegularExpression>

#include <cerrno>
#include <unistd.h>

namespace {

void writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the reader is gone; nothing sensible to do
        p += n;
        left -= n;
    }
}

} // namespace

void ConsoleOutput::printText(const char* text) {
    writeAll(STDOUT_FILENO, QByteArray(text) + '\n');
}

void ConsoleOutput::printError(const QString& message) {
    QString clean;
    for (const QChar c : message)
        clean += (c.category() == QChar::Other_Control) ? QChar(' ') : c;
    writeAll(STDERR_FILENO, "ovpncli: " + maskStateTexts(clean).toUtf8() + '\n');
}

QString ConsoleOutput::maskStateTexts(QString message) {
    // DISCONNECTED contains CONNECTED, so one pattern covers both.
    static const QRegularExpression texts(
        QStringLiteral("connected|auth_failed|connect error|exiting due to signal|killall"),
        QRegularExpression::CaseInsensitiveOption);
    return message.replace(texts, QStringLiteral("[...]"));
}
