/*
 * Finds a program in fixed system folders, runs it until it ends or its time is up, and packs how
 * it started, how it ended and what it wrote into a ToolRun.
 */
#include "LinuxTool.h"

#include "PlacedProcess.h"

#include <QRegularExpression>
#include <QStandardPaths>

namespace platform::linuxnet {

QString systemProgram(const QString& name) {
    static const QStringList folders{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                     QStringLiteral("/usr/bin"), QStringLiteral("/bin")};
    return QStandardPaths::findExecutable(name, folders);
}

bool isInterfaceName(const QString& name) {
    // \A and \z: "$" would also match before a final line feed.
    static const QRegularExpression pattern(
        QStringLiteral("\\A[A-Za-z0-9_.][A-Za-z0-9_.-]{0,14}\\z"));
    // The pattern alone would let the two dot names through, so they are ruled out here.
    return pattern.match(name).hasMatch() && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

ToolRun runTool(const QString& name, const QStringList& arguments, int timeoutMs,
                const rootbase::ChildPlacement* placement) {
    ToolRun run;
    const QString program = systemProgram(name);
    if (program.isEmpty()) {
        run.errors = name.toUtf8() + " is not installed";
        return run;
    }
    PlacedProcess process(placement);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    // The start and the run each get the whole timeoutMs.
    run.started = process.waitForStarted(timeoutMs);
    if (!run.started) {
        run.errors = process.errorString().toUtf8();
        return run;
    }
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        // Collects the killed child, waiting at most a second, before the output it had written is
        // read below.
        process.waitForFinished(1000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        // After a crash exitCode stays -1, so succeeded() is false although finished is true.
        run.exitCode = process.exitCode();
    }
    run.output = process.readAllStandardOutput();
    run.errors = process.readAllStandardError();
    return run;
}

} // namespace platform::linuxnet
