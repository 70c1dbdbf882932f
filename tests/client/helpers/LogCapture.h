/*
 * Collects log records through a hook, under a mutex so that logging and reading may happen on
 * different threads.
 */
#pragma once

#include "Log.h"

#include <QList>
#include <QMutex>
#include <QStringList>

// Every log line written while it lives.
class LogCapture {
public:
    LogCapture() {
        m_hook = platform::Log::addHook([this](const platform::LogRecord& record) {
            QMutexLocker lock(&m_mutex);
            m_records.append(record);
        });
    }
    // The hook's lambda holds this, so it must be removed before the members go away.
    ~LogCapture() { platform::Log::removeHook(m_hook); }

    QList<platform::LogRecord> records() const {
        QMutexLocker lock(&m_mutex);
        return m_records;
    }
    QStringList messages() const {
        QStringList result;
        for (const auto& record : records()) {
            result.append(record.message);
        }
        return result;
    }

private:
    int m_hook = 0;
    mutable QMutex m_mutex;
    QList<platform::LogRecord> m_records;
};
