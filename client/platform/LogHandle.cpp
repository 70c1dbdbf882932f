/*
 * Passes messages to Log::write() under the handle's own subsystem and category.
 */
#include "LogHandle.h"

namespace platform {

void LogHandle::write(LogLevel level, const QString& message) const {
    Log::write(m_subsystem, m_category, level, message);
}

} // namespace platform
