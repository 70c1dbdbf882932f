#pragma once

#include <QString>

#include <functional>

namespace platform {

// Levels of the structured log; Plain marks a line of the plain standard-error log.
enum class LogLevel { Plain, Default, Info, Debug, Error, Fault };

struct LogRecord {
    LogLevel level = LogLevel::Plain;
    QString subsystem; // empty for plain lines
    QString category;  // empty for plain lines
    QString message;
};

// The client's two logs: plain lines on standard error ("|Component| text") and
// structured lines with a subsystem, a category and a level. Every line also
// reaches the capture hooks, which tests use to read the whole log of a run.
class Log {
public:
    using Hook = std::function<void(const LogRecord&)>;

    static void plain(const QString& line);
    static void write(const QString& subsystem, const QString& category, LogLevel level,
                      const QString& message);

    // Returns an id for removeHook(). Hooks run on the thread that logs.
    static int addHook(Hook hook);
    static void removeHook(int id);

    static QString levelName(LogLevel level);

private:
    static void emitRecord(const LogRecord& record);
};

} // namespace platform
