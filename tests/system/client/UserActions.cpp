/*
 * Walks the accessibility tree of the application's visible windows and acts on what it finds
 * there. The searches over the whole screen start from one flat list of shown objects and filter
 * it by name, role or prefix. A click turns the object's rectangle into a point and sends mouse
 * events to the window there. Nothing is cached between calls, so each search sees the tree as it
 * is at that moment.
 */
#include "UserActions.h"

#include <QApplication>
#include <QMetaEnum>
#include <QtTest>
#include <QWidget>
#include <QWindow>

namespace useractions {

namespace {

// The null and validity tests must come first, since state and rectangle may only be asked of a
// live object.
bool isShown(QAccessibleInterface* object) {
    return object && object->isValid() && !object->state().invisible &&
           !object->state().offscreen && !object->rect().isEmpty();
}

void collect(QAccessibleInterface* object, QList<QAccessibleInterface*>* into, int depth) {
    // A hidden object ends its whole branch, even if a child claims to be visible. The depth limit
    // stops a tree that loops back on itself.
    if (!isShown(object) || depth > 64) {
        return;
    }
    // A parent goes in before its children, so a search that takes the first match prefers the
    // outer of two objects with the same name.
    into->append(object);
    const int count = object->childCount();
    for (int i = 0; i < count; ++i) {
        collect(object->child(i), into, depth + 1);
    }
}

bool matches(QAccessibleInterface* object, const QString& name,
             const QList<QAccessible::Role>& roles) {
    return object->text(QAccessible::Name) == name &&
           (roles.isEmpty() || roles.contains(object->role()));
}

QString roleName(QAccessible::Role role) {
    const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
    const char* key = roles.valueToKey(role);
    // A role value without a key in the enum still gives a readable result, its number.
    return key ? QString::fromLatin1(key) : QString::number(role);
}

} // namespace

QList<QAccessibleInterface*> shownObjects() {
    QList<QAccessibleInterface*> objects;
    // Qt promises no order for top-level widgets, so with equal names in two windows either may be
    // found first.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) {
            collect(QAccessible::queryAccessibleInterface(window), &objects, 0);
        }
    }
    return objects;
}

QAccessibleInterface* find(const QString& name, const QList<QAccessible::Role>& roles) {
    for (QAccessibleInterface* object : shownObjects()) {
        if (matches(object, name, roles)) {
            return object;
        }
    }
    return nullptr;
}

QAccessibleInterface* findBelow(QAccessibleInterface* root, const QString& name,
                                const QList<QAccessible::Role>& roles) {
    QList<QAccessibleInterface*> objects;
    collect(root, &objects, 0);
    for (QAccessibleInterface* object : objects) {
        if (matches(object, name, roles)) {
            return object;
        }
    }
    return nullptr;
}

QAccessibleInterface* waitFor(const QString& name, const QList<QAccessible::Role>& roles,
                              int timeoutMs) {
    // Holds the result of the last poll, so a timeout leaves it null and the wait's own result is
    // not needed.
    QAccessibleInterface* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            found = find(name, roles);
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

QStringList shownNames(const QList<QAccessible::Role>& roles) {
    QStringList names;
    for (QAccessibleInterface* object : shownObjects()) {
        // Unlike in find, an empty role list matches nothing here.
        if (roles.contains(object->role())) {
            names.append(object->text(QAccessible::Name));
        }
    }
    return names;
}

QString shownTextStartingWith(const QString& prefix) {
    for (const QString& text : shownNames({QAccessible::StaticText})) {
        if (text.startsWith(prefix)) {
            return text;
        }
    }
    return QString();
}

bool click(QAccessibleInterface* object) {
    if (!isShown(object)) {
        return false;
    }
    // A rectangle at 10,20 of size 101x41 gives the point 60,40.
    const QPoint global = object->rect().center();
    // The window on top at that point gets the click, as with a real mouse; the owner's window is
    // only used when Qt reports none there.
    QWidget* window = QApplication::topLevelAt(global);
    if (!window) {
        QObject* owner = object->object();
        for (QObject* o = owner; o && !window; o = o->parent()) {
            if (auto* widget = qobject_cast<QWidget*>(o)) {
                window = widget->window();
            }
        }
    }
    if (!window || !window->windowHandle()) {
        return false;
    }
    const QPoint local = window->mapFromGlobal(global);
    QTest::mouseMove(window->windowHandle(), local);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, local);
    return true;
}

bool click(const QString& name, const QList<QAccessible::Role>& roles) {
    // Does not wait: a name not shown yet gives null, which the other overload turns into false.
    return click(find(name, roles));
}

QString describeScreen() {
    QStringList lines;
    for (QAccessibleInterface* object : shownObjects()) {
        lines.append(QStringLiteral("%1 '%2'").arg(roleName(object->role()),
                                                   object->text(QAccessible::Name)));
    }
    return lines.join(QLatin1Char('\n'));
}

QList<QAccessible::Role> pressables() {
    return {QAccessible::Button,        QAccessible::CheckBox, QAccessible::RadioButton,
            QAccessible::PageTab,       QAccessible::MenuItem, QAccessible::ButtonMenu,
            QAccessible::ButtonDropDown};
}

QList<QAccessible::Role> rows() {
    return {QAccessible::ListItem, QAccessible::Cell, QAccessible::Row, QAccessible::TreeItem};
}

} // namespace useractions
