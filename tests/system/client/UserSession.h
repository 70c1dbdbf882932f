#pragma once

// How the whole-program tests run a program as their normal test user: a
// clean environment with the user's own home and XDG folders, the tests'
// display, and a session bus with an unlocked keyring of the user's own, as a
// desktop session has.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace usersession {

// A new home for the user in /tmp (named from `pattern`, XXXXXX replaced),
// with the XDG folders its sessions use, `folders` below it and the
// given files copied in (source -> name in the home); all of it the user's,
// the home and its runtime folder 0700 as well as `privateFolders`. Null when
// any step failed.
QString makeHome(const QString& pattern, uint uid, const QStringList& folders,
                 const QList<QPair<QString, QString>>& files, const QStringList& privateFolders);

// The arguments of `setpriv` that run the walk of a home made by makeHome
// (its program "walk", its CA "test-ca.crt", its folder "shots") against the
// bundle installed at installedBundle.
QStringList walkArguments(uint uid, const QString& home, const QString& installedBundle);

} // namespace usersession
