#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace rootbase {
class ChildPlacement;
}

namespace platform::linuxnet {

// One run of a system program, waited for within a time limit.
struct ToolRun {
    bool started = false;
    bool finished = false; // ended by itself within the limit
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;

    bool succeeded() const { return finished && exitCode == 0; }
};

// Reads take at most this long; changes and scans have longer.
constexpr int kReadTimeoutMs = 3000;
constexpr int kChangeTimeoutMs = 10000;

// The program from the system's own folders (/usr/sbin, /sbin, /usr/bin,
// /bin), never from PATH; empty when the machine does not have it.
QString systemProgram(const QString& name);

// An interface name as the tools run as root may take it as an operand:
// letters, digits, "_", "." and "-" (not first), 1 to 15 characters, not "."
// or "..". Anything else could be read as an option or as another word.
bool isInterfaceName(const QString& name);

// Runs the program with the arguments (no shell); a run past the limit is
// ended and counts as not finished. With a placement (prepared), the child
// takes its steps before it runs the program.
ToolRun runTool(const QString& name, const QStringList& arguments, int timeoutMs,
                const rootbase::ChildPlacement* placement = nullptr);

} // namespace platform::linuxnet
