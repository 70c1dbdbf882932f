#pragma once

// What a user (or a screen reader) does with the application's windows: find
// what is shown by its accessible role and name, and click it with the mouse
// through the window system, as a real click arrives.

#include <QAccessible>
#include <QList>
#include <QString>
#include <QStringList>

namespace useractions {

// The shown objects of every visible window of the application, depth first.
QList<QAccessibleInterface*> shownObjects();

// The first shown object with this exact name and one of these roles (any
// role when the list is empty); null when there is none.
QAccessibleInterface* find(const QString& name, const QList<QAccessible::Role>& roles = {});
// The same below `root` (itself included).
QAccessibleInterface* findBelow(QAccessibleInterface* root, const QString& name,
                                const QList<QAccessible::Role>& roles = {});
// Waits until such an object is shown; null when none came.
QAccessibleInterface* waitFor(const QString& name, const QList<QAccessible::Role>& roles = {},
                              int timeoutMs = 30000);
// The names of the shown objects of these roles.
QStringList shownNames(const QList<QAccessible::Role>& roles);
// The first shown label whose text starts with `prefix`; empty when none.
QString shownTextStartingWith(const QString& prefix);

// A left click in the middle of the object, through its window; false when it
// has no place on the screen.
bool click(QAccessibleInterface* object);
bool click(const QString& name, const QList<QAccessible::Role>& roles = {});

// Every shown object as "role 'name'", one a line, for failure messages.
QString describeScreen();

// The roles of what a user presses.
QList<QAccessible::Role> pressables();
// The roles of list rows and table cells.
QList<QAccessible::Role> rows();

} // namespace useractions
