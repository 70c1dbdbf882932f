#pragma once

#include <QHash>
#include <QString>

namespace platform {

// A strings table of the bundle: a JSON object of key to text, UTF-8, one file
// per table. Tables are read once and kept until their file changes. A
// missing, unreadable or damaged file is an empty table (a damaged one is
// reported once on the plain log); entries whose value is not a text are left out.
class StringsTable {
public:
    using Texts = QHash<QString, QString>;

    // The texts of the file at `path`; empty for a null path. Any thread.
    static Texts textsAtPath(const QString& path);

    // Parses the bytes of a table; `error` gets a reason when they are no JSON object.
    static Texts parse(const QByteArray& bytes, QString* error = nullptr);
};

} // namespace platform
