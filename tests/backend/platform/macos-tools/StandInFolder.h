#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "MacToolsNetworkSetup.h"
#include "MacToolsRoutes.h"

// A private control folder for the tool stand-ins (tests/stand-ins), made
// the process's STANDIN_DIR for as long as it lives; the macOS-tool form of the
// network platform, which runs them, is installed for as long.
class StandInFolder {
public:
    StandInFolder();
    ~StandInFolder();

    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }

    // What the tool prints, exits with or waits for; `caseName` empty: every case.
    void setOutput(const QString& tool, const QString& caseName, const QString& text);
    void setExitCode(const QString& tool, const QString& caseName, int code);
    void setSleep(const QString& tool, const QString& caseName, int seconds);

    // One line per run of the tool: its arguments joined by blanks.
    QStringList runs(const QString& tool) const;
    // Everything scutil read on its standard input.
    QString scutilInput() const;
    // Streams text to a running "route monitor".
    void appendRouteMonitor(const QString& text);

private:
    void write(const QString& name, const QString& text) const;
    QString fileName(const QString& tool, const QString& kind, const QString& caseName) const;

    QTemporaryDir dir_;
    platform::MacToolsRoutes routes_;
    platform::MacToolsNetworkSetup setup_;
};
