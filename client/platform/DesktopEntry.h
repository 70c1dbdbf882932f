#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// The main group ("[Desktop Entry]") of a desktop entry file, read and written
// by the rules of the freedesktop Desktop Entry Specification: string escapes
// (\s \n \t \r \\) on every value, and the argument quoting of "Exec".
class DesktopEntry {
public:
    // Larger files are not desktop entries that anyone wrote by hand or by tool.
    static constexpr qint64 MaxFileBytes = 64 * 1024;

    // Nothing when the text is no well-formed entry: not UTF-8, a NUL byte, more
    // than MaxFileBytes, no main group, or a line that is neither a group header,
    // a key, a comment nor blank. Other groups are skipped; a repeated key keeps
    // its last value.
    static std::optional<DesktopEntry> parse(const QByteArray& text);

    // The value with its string escapes undone; nothing when the key is absent
    // or its value holds an escape the Desktop Entry Specification does not define.
    std::optional<QString> string(const QString& key) const;
    // "true"/"1" and "false"/"0"; nothing when absent or anything else.
    std::optional<bool> boolean(const QString& key) const;

    // Sets a value given as plain text; it is escaped when written.
    void setString(const QString& key, const QString& value);
    void setBoolean(const QString& key, bool value);
    // The file's text: the main group with its keys in the order they were set.
    QByteArray toText() const;

    // String escapes: a backslash, newline, tab and carriage return are escaped,
    // and leading and trailing blanks become \s so that no reader trims them.
    static QString escapeString(const QString& value);
    static std::optional<QString> unescapeString(const QString& raw);

    // The "Exec" value (before string escaping) that runs these arguments: the
    // program always quoted, other arguments quoted when they hold a reserved
    // character; inside quotes " ` $ \ are escaped; every % becomes %%.
    static QString execCommandLine(const QStringList& arguments);
    // The arguments of an "Exec" value (after string unescaping), with quoting
    // and %% undone and field codes expanded as for a start without files or
    // URLs (to nothing); nothing when the value is malformed or names no program.
    static std::optional<QStringList> execArguments(const QString& commandLine);

private:
    void setRaw(const QString& key, const QString& raw);

    QList<QPair<QString, QString>> m_values; // raw (escaped) values, in file order
};

} // namespace platform
