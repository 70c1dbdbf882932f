#pragma once

// How the whole-program tests run a program as their normal test user: a
// clean environment with the user's own home and XDG folders, the tests'
// display, and a session bus with an unlocked keyring of the user's own, as a
// desktop session has.

#include <QString>
#include <QStringList>

namespace usersession {

// The arguments of `setpriv` that run `program` so; `environment` adds
// NAME=VALUE entries (the walk's own settings).
QStringList setprivArguments(uint uid, const QString& home, const QStringList& environment,
                             const QString& program);

} // namespace usersession
