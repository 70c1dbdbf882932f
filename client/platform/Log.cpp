/*
 * Formats log records, writes them to standard error and hands them to the registered hooks.
 * plain() and write() both end in emitRecord(), which holds one mutex during output and hook
 * calls, so lines logged by several threads don't mix and hooks see them in the order written. The
 * shared state sits in function-local statics, created on first use, so other static objects can
 * log while they are being constructed.
 */
#include "Log.h"

#include <QMap>

#include <cstdio>
#include <mutex>

namespace platform {

namespace {
std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
QMap<int, Log::Hook>& hooks() {
    static QMap<int, Log::Hook> h;
    return h;
}
int& nextHookId() {
    static int id = 1;
    return id;
}
} // namespace

void Log::plain(const QString& line) {
    LogRecord record;
    record.level = LogLevel::Plain;
    record.message = line;
    emitRecord(record);
}

void Log::write(const QString& subsystem, const QString& category, LogLevel level,
                const QString& message) {
    LogRecord record;
    record.level = level;
    record.subsystem = subsystem;
    record.category = category;
    record.message = message;
    emitRecord(record);
}

int Log::addHook(Hook hook) {
    std::lock_guard<std::mutex> lock(hookMutex());
    // The counter only grows, so an old id doesn't come to name a newer hook.
    const int id = nextHookId()++;
    hooks().insert(id, std::move(hook));
    return id;
}

// Waits for a record being emitted; once this returns, the hook is neither running nor called
// again. An unknown id changes nothing.
void Log::removeHook(int id) {
    std::lock_guard<std::mutex> lock(hookMutex());
    hooks().remove(id);
}

QString Log::levelName(LogLevel level) {
    switch (level) {
    case LogLevel::Plain:
        return QString();
    case LogLevel::Default:
        return QStringLiteral("default");
    case LogLevel::Info:
        return QStringLiteral("info");
    case LogLevel::Debug:
        return QStringLiteral("debug");
    case LogLevel::Error:
        return QStringLiteral("error");
    case LogLevel::Fault:
        return QStringLiteral("fault");
    }
    return QString();
}

void Log::emitRecord(const LogRecord& record) {
    QString text = record.message;
    if (record.level != LogLevel::Plain) {
        // The four texts are filled in by one arg() call, so a "%1" inside the message stays as it
        // is.
        text = QStringLiteral("[%1:%2] %3: %4")
                   .arg(record.subsystem, record.category, levelName(record.level), record.message);
    }
    const QByteArray bytes = text.toUtf8() + '\n';
    std::lock_guard<std::mutex> lock(hookMutex());
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
    // The mutex is still held and isn't recursive: a hook must not log, add or remove hooks.
    for (const auto& hook : hooks()) {
        hook(record);
    }
}

} // namespace platform
