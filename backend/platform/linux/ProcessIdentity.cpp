/*
 * Reads from /proc who runs a process, which file it executes and with which arguments.
 * readProcessIdentity opens the process folder once, takes each part relative to that descriptor,
 * then reads the program and the start time again and compares. The parsers at the end work on
 * plain bytes and touch no file; the two for numbers report missing or malformed fields by -1 or
 * false. commandLineOf shares the reading and splitting but makes no such comparison.
 */
#include "ProcessIdentity.h"

#include "Folder.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::linuxnet {

namespace {

constexpr int kStatBytes = 4096;
constexpr int kStatusBytes = 16 * 1024;

// The whole file `name` in the folder, when it has at most maxBytes: a
// longer command line read in part could hide what follows.
bool readWhole(const Folder& folder, const char* name, int maxBytes, QByteArray* content) {
    // One byte more than the limit is asked for, so that a file of 4097 bytes shows up as too long
    // for 4096 instead of looking complete.
    return folder.read(QLatin1String(name), qint64(maxBytes) + 1, content) &&
           content->size() <= maxBytes;
}

Folder processFolder(qint64 pid, QString* why = nullptr) {
    return Folder::open(QStringLiteral("/proc/%1").arg(pid), why);
}

QString errorText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

FileId fileIdOf(const QString& path) {
    struct stat status {};
    // The default FileId returned on failure has inode 0, which isValid() turns down.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return {};
    }
    return {quint64(status.st_dev), quint64(status.st_ino)};
}

QList<qint64> runningProcessIds() {
    QList<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        // Entries such as "self" or "net" are no numbers and drop out here.
        if (isPid && pid > 0) {
            pids.append(pid);
        }
    }
    // The folder listing is sorted as text, which puts 10 before 9.
    std::sort(pids.begin(), pids.end());
    return pids;
}

QStringList commandLineOf(qint64 pid) {
    QByteArray commandLine;
    return readWhole(processFolder(pid), "cmdline", kCommandLineBytes, &commandLine)
               ? argumentsOfCommandLine(commandLine)
               : QStringList();
}

bool readProcessIdentity(qint64 pid, ProcessIdentity* identity, QString* why) {
    const Folder folder = processFolder(pid, why);
    if (!folder.isOpen()) {
        return false;
    }
    QString reason;
    QByteArray statBefore;
    QByteArray status;
    QByteArray commandLine;
    QByteArray statAfter;
    struct stat program {};
    struct stat programAfter {};
    ProcessIdentity read;
    read.pid = pid;
    // The order of this chain matters: the start time is read first and again last, so the other
    // reads lie between the two.
    if (!readWhole(folder, "stat", kStatBytes, &statBefore)) {
        reason = QStringLiteral("its state cannot be read");
    } else if (::fstatat(folder.descriptor(), "exe", &program, 0) != 0) {
        reason = QStringLiteral("its program cannot be read: ") + errorText();
    } else if (!readWhole(folder, "status", kStatusBytes, &status) ||
               !uidsOfStatus(status, &read.realUid, &read.effectiveUid)) {
        reason = QStringLiteral("its users cannot be read");
    } else if (!readWhole(folder, "cmdline", kCommandLineBytes, &commandLine)) {
        reason = QStringLiteral("its command line cannot be read or is too long");
    } else if (::fstatat(folder.descriptor(), "exe", &programAfter, 0) != 0 ||
               !readWhole(folder, "stat", kStatBytes, &statAfter) ||
               startTimeOfStat(statBefore) < 0 ||
               startTimeOfStat(statBefore) != startTimeOfStat(statAfter) ||
               program.st_dev != programAfter.st_dev || program.st_ino != programAfter.st_ino) {
        // A new program in the same process (execve) keeps the start time.
        reason = QStringLiteral("it ended or changed while it was read");
    }
    if (!reason.isEmpty()) {
        *why = reason;
        return false;
    }
    // Only a complete reading reaches identity; on failure the caller's value stays as it was.
    read.program = {quint64(program.st_dev), quint64(program.st_ino)};
    read.arguments = argumentsOfCommandLine(commandLine);
    *identity = read;
    return true;
}

qint64 startTimeOfStat(const QByteArray& stat) {
    // The name in parentheses may hold blanks and parentheses of its own: the
    // fields start after the last ")", with the state as field 3.
    const int close = stat.lastIndexOf(')');
    if (close < 0) {
        return -1;
    }
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // With the state (field 3) at index 0, field 22 is at index 19. In a shorter line value()
    // gives an empty array, which does not convert and so ends in -1.
    constexpr int kStartTime = 22 - 3;
    bool ok = false;
    const qint64 value = fields.value(kStartTime).toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
}

bool uidsOfStatus(const QByteArray& status, qint64* realUid, qint64* effectiveUid) {
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Uid:")) {
            continue;
        }
        // A line with 1000, 0, 0, 0 after "Uid:" gives real user 1000 and effective user 0; the
        // remaining fields are not used.
        const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
        bool realOk = false;
        bool effectiveOk = false;
        const qint64 real = fields.value(0).toLongLong(&realOk);
        const qint64 effective = fields.value(1).toLongLong(&effectiveOk);
        if (!realOk || !effectiveOk || real < 0 || effective < 0) {
            return false;
        }
        *realUid = real;
        *effectiveUid = effective;
        return true;
    }
    return false;
}

QStringList argumentsOfCommandLine(const QByteArray& commandLine) {
    // "ls" NUL "-l" NUL splits into "ls", "-l" and an empty piece. Empty input gives one empty
    // piece, so the result is an empty list, while an empty argument in the middle is kept.
    QList<QByteArray> pieces = commandLine.split('\0');
    // Each argument ends with a NUL: the piece after the last one is no argument.
    if (!pieces.isEmpty() && pieces.last().isEmpty()) {
        pieces.removeLast();
    }
    QStringList arguments;
    for (const QByteArray& piece : pieces) {
        arguments.append(QFile::decodeName(piece));
    }
    return arguments;
}

} // namespace platform::linuxnet
