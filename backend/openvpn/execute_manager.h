#pragma once

#include <QString>
#include <QStringList>

// The service's one way to run programs. Arguments go to the program as they
// are; a shell runs only when the caller names /bin/sh itself.
namespace execute_manager {

// Waited runs have 10 s to start and 20 s to finish; then the process is asked
// to terminate and the run counts as failed.
bool execute_and_wait(const QString& program, const QStringList& arguments, int* exitCode);

// As execute_and_wait; output receives the standard output as UTF-8 up to the
// first NUL byte (also after a failed wait: whatever was produced).
bool execute_and_get_stdout(QString& output, const QString& program, const QStringList& arguments,
                            int* exitCode, const QString& description);

// Starts the program detached; it outlives the call and is never waited for.
bool execute_nowait(const QString& program, const QStringList& arguments);

// Time limits of the waited runs, in milliseconds.
constexpr int kStartTimeoutMs = 10000;
constexpr int kFinishTimeoutMs = 20000;

} // namespace execute_manager
