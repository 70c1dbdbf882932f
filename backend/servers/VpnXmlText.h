#pragma once

#include <QString>
#include <QStringList>

// The one-line XML form shared by VpnServer and VpnCluster.
namespace VpnXmlText {

struct Field {
    QString element;
    QString value;
    bool emptyElement; // written as <name/> instead of <name></name>
};

// Declaration, root, one child per field; line feeds removed, ends trimmed.
QString write(const QString& root, const QList<Field>& fields);

// The texts of the root's child elements in order, at most `count`, stopping
// at the first child that is missing or not plain text. Empty unless the text
// starts with a version 1.0 declaration directly followed by `root`.
QStringList read(const QString& text, const QString& root, int count);

} // namespace VpnXmlText
