#include "StandInFolder.h"

#include <QFile>

StandInFolder::StandInFolder() {
    qputenv("STANDIN_DIR", dir_.path().toLocal8Bit());
    platform::Routes::setInstance(&routes_);
    platform::NetworkSetup::setInstance(&setup_);
}

StandInFolder::~StandInFolder() {
    // The destructor body runs before the members are destroyed, so the global pointers are
    // cleared while routes_ and setup_ still exist.
    platform::Routes::setInstance(nullptr);
    platform::NetworkSetup::setInstance(nullptr);
    qunsetenv("STANDIN_DIR");
}

void StandInFolder::setOutput(const QString& tool, const QString& caseName, const QString& text) {
    write(fileName(tool, "out", caseName), text);
}

void StandInFolder::setExitCode(const QString& tool, const QString& caseName, int code) {
    write(fileName(tool, "exit", caseName), QString::number(code));
}

void StandInFolder::setSleep(const QString& tool, const QString& caseName, int seconds) {
    write(fileName(tool, "sleep", caseName), QString::number(seconds));
}

QStringList StandInFolder::runs(const QString& tool) const {
    QFile file(dir_.filePath(tool + ".log"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // Text that ends in a newline splits into one string too many: "a\nb\n" gives "a", "b" and "".
    // Dropping the last leaves one entry per run, and none for an empty log.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

QString StandInFolder::scutilInput() const {
    QFile file(dir_.filePath("scutil.stdin"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void StandInFolder::appendRouteMonitor(const QString& text) {
    QFile file(dir_.filePath("route.monitor"));
    // Append keeps the text already streamed, where write() would truncate it.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(text.toUtf8());
    }
}

void StandInFolder::write(const QString& name, const QString& text) const {
    QFile file(dir_.filePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(text.toUtf8());
    }
}

QString StandInFolder::fileName(const QString& tool, const QString& kind,
                                const QString& caseName) const {
    // For tool "route" and kind "exit", an empty case gives "route.exit" and the case "down" gives
    // "route.exit.down".
    return caseName.isEmpty() ? tool + '.' + kind : tool + '.' + kind + '.' + caseName;
}
