#pragma once

#include "Log.h"

#include <QString>

namespace platform {

// A handle of the structured log: one subsystem and category, written at a level.
class LogHandle {
public:
    LogHandle(const QString& subsystem, const QString& category)
        : m_subsystem(subsystem)
        , m_category(category) {}

    QString subsystem() const { return m_subsystem; }
    QString category() const { return m_category; }

    void write(LogLevel level, const QString& message) const;

private:
    QString m_subsystem;
    QString m_category;
};

} // namespace platform
