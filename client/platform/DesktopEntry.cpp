/*
 * Reads and writes desktop entry text and converts between argument lists and Exec command lines.
 * parse() checks the whole text but keeps only the main group's pairs, as raw, still escaped
 * values in file order. string() removes the escapes on reading and setString() adds them on
 * writing, so toText() can print the pairs as they are; comments and other groups are not written
 * back. Exec quoting is a second layer inside the string escapes: build the command line first and
 * then store it with setString(), and read it with string() before execArguments().
 */
#include "DesktopEntry.h"

#include <QTextCodec>

namespace platform {

namespace {

const QString MainGroup = QStringLiteral("Desktop Entry");

// Characters that force an Exec argument into double quotes.
bool isReserved(QChar c) {
    static const QString reserved = QStringLiteral(" \t\n\r\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// Field codes that expand to nothing when an entry is started without files or
// URLs; %i, %c and %k name the entry's icon, name and file, which a login item
// does not need to know its program.
bool isFieldCode(QChar c) {
    return QStringLiteral("fFuUdDnNvmick").contains(c);
}

bool isValidKey(const QString& key) {
    // Key, optionally followed by a locale in brackets: "Name", "Name[de_DE]".
    int i = 0;
    for (; i < key.size() && key.at(i) != QLatin1Char('['); ++i) {
        const QChar c = key.at(i);
        // isLetterOrNumber() accepts letters of every script, so the limit of 128 is what keeps
        // keys to ASCII.
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('-')))) {
            return false;
        }
    }
    if (i == 0) {
        return false;
    }
    if (i == key.size()) {
        return true;
    }
    // One bracket pair, closed by the last character: "Name[de]" passes, "Name[de]x" and
    // "Name[a[b]" do not.
    return key.endsWith(QLatin1Char(']')) && key.indexOf(QLatin1Char('['), i + 1) < 0 &&
           key.indexOf(QLatin1Char(']')) == key.size() - 1;
}

std::optional<QString> decodeUtf8(const QByteArray& text) {
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    // The default state skips a leading byte order mark, which would otherwise become part of the
    // first line and spoil its group header.
    QTextCodec::ConverterState state;
    const QString decoded = codec->toUnicode(text.constData(), text.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        return std::nullopt;
    }
    return decoded;
}

QString leftTrimmed(const QString& text) {
    int i = 0;
    while (i < text.size() && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char('\t'))) {
        ++i;
    }
    return text.mid(i);
}

} // namespace

// All or nothing: one malformed line, even in a group whose values are not kept, rejects the text.
std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray& text) {
    if (text.size() > MaxFileBytes || text.contains('\0')) {
        return std::nullopt;
    }
    const std::optional<QString> decoded = decodeUtf8(text);
    if (!decoded) {
        return std::nullopt;
    }

    DesktopEntry entry;
    bool seenMainGroup = false;
    QString group;
    bool inGroup = false;
    const QStringList lines = decoded->split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']'))) {
                return std::nullopt;
            }
            group = trimmed.mid(1, trimmed.size() - 2);
            if (group.isEmpty() || group.contains(QLatin1Char('[')) ||
                group.contains(QLatin1Char(']'))) {
                return std::nullopt;
            }
            inGroup = true;
            // The flag stays set once the main group was seen. If that group appears again, its
            // keys go into the same entry.
            seenMainGroup = seenMainGroup || group == MainGroup;
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        // A line that is neither blank, comment nor header must be a pair inside a group.
        if (!inGroup || equals < 0) {
            return std::nullopt;
        }
        // The split is at the first "=", so "Exec=env A=1 prog" gives the key "Exec" and the value
        // "env A=1 prog".
        const QString key = line.left(equals).trimmed();
        if (!isValidKey(key)) {
            return std::nullopt;
        }
        // Comes after the key check, so the keys of other groups must be valid too.
        if (group != MainGroup) {
            continue;
        }
        // Blanks after the "=" are dropped but trailing ones stay: "Name = Foo " is stored as "Foo
        // ".
        entry.setRaw(key, leftTrimmed(line.mid(equals + 1)));
    }
    if (!seenMainGroup) {
        return std::nullopt;
    }
    return entry;
}

void DesktopEntry::setRaw(const QString& key, const QString& raw) {
    // A known key keeps its place and takes the new value, so of duplicate lines in a file the
    // last one counts and the order of the entry is stable.
    for (auto& pair : m_values) {
        if (pair.first == key) {
            pair.second = raw;
            return;
        }
    }
    m_values.append({key, raw});
}

// Null has two causes: the key is absent, or its raw value holds a broken escape.
std::optional<QString> DesktopEntry::string(const QString& key) const {
    for (const auto& pair : m_values) {
        if (pair.first == key) {
            return unescapeString(pair.second);
        }
    }
    return std::nullopt;
}

std::optional<bool> DesktopEntry::boolean(const QString& key) const {
    const std::optional<QString> value = string(key);
    if (!value) {
        return std::nullopt;
    }
    if (*value == QLatin1String("true") || *value == QLatin1String("1")) {
        return true;
    }
    if (*value == QLatin1String("false") || *value == QLatin1String("0")) {
        return false;
    }
    // Other spellings, "True" or "true " with a trailing blank included, give null instead of
    // false, so the caller can tell them from a real "false".
    return std::nullopt;
}

void DesktopEntry::setString(const QString& key, const QString& value) {
    setRaw(key, escapeString(value));
}

void DesktopEntry::setBoolean(const QString& key, bool value) {
    setRaw(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

QByteArray DesktopEntry::toText() const {
    QString text = QLatin1Char('[') + MainGroup + QStringLiteral("]\n");
    // Values go out raw. A newline given to setString() is already "\n" in two characters here, so
    // it cannot begin a line of its own.
    for (const auto& pair : m_values) {
        text += pair.first + QLatin1Char('=') + pair.second + QLatin1Char('\n');
    }
    return text.toUtf8();
}

QString DesktopEntry::escapeString(const QString& value) {
    int leading = 0;
    while (leading < value.size() && value.at(leading) == QLatin1Char(' ')) {
        ++leading;
    }
    int trailing = 0;
    // The bound leaves out the leading spaces, so a value of spaces alone is not counted twice:
    // for two spaces, leading is 2 and trailing 0.
    while (trailing < value.size() - leading &&
           value.at(value.size() - 1 - trailing) == QLatin1Char(' ')) {
        ++trailing;
    }
    QString out;
    out.reserve(value.size() + 8);
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // Only spaces at the ends need "\s", as parse() drops plain leading ones: " a b " becomes
        // "\sa b\s".
        if (c == QLatin1Char(' ') && (i < leading || i >= value.size() - trailing)) {
            out += QStringLiteral("\\s");
        } else if (c == QLatin1Char('\\')) {
            out += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\n')) {
            out += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\t')) {
            out += QStringLiteral("\\t");
        } else if (c == QLatin1Char('\r')) {
            out += QStringLiteral("\\r");
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<QString> DesktopEntry::unescapeString(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    for (int i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // Steps on to the character after the backslash; a backslash at the very end has none and
        // makes the value invalid.
        if (++i == raw.size()) {
            return std::nullopt;
        }
        switch (raw.at(i).unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// Quotes and escapes each argument so that execArguments() gives the same list back, provided the
// first argument is not empty. The arguments "/opt/my app", "50%" and an empty one become "/opt/my
// app" 50%% "" with the quotes as shown. Stored with setString(), the backslashes added here are
// doubled once more.
QString DesktopEntry::execCommandLine(const QStringList& arguments) {
    QStringList quoted;
    for (int index = 0; index < arguments.size(); ++index) {
        const QString& argument = arguments.at(index);
        // The program is quoted in any case. An empty argument needs its quotes, or it would
        // vanish between two separators.
        bool quote = index == 0 || argument.isEmpty();
        for (const QChar c : argument) {
            quote = quote || isReserved(c);
        }
        QString out;
        for (const QChar c : argument) {
            if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                          c == QLatin1Char('\\'))) {
                out += QLatin1Char('\\');
            }
            out += c;
            // Done inside and outside quotes alike, since a single "%" would be read as the start
            // of a field code.
            if (c == QLatin1Char('%')) {
                out += QLatin1Char('%');
            }
        }
        quoted.append(quote ? QLatin1Char('"') + out + QLatin1Char('"') : out);
    }
    return quoted.join(QLatin1Char(' '));
}

// Walks the line once, with the quote state deciding what a character means. Quotes may begin or
// end in the middle of an argument: a"b c"d is the single argument "ab cd", because only an
// unquoted separator or the end of the line finishes one.
std::optional<QStringList> DesktopEntry::execArguments(const QString& commandLine) {
    QStringList arguments;
    QString current;
    bool inArgument = false; // something of the argument was read
    bool literal = false;    // it holds more than field codes
    enum class Quote { None, Double, Single } quote = Quote::None;

    auto finish = [&]() {
        // An argument made of field codes alone is dropped: "prog %U" gives just "prog". An empty
        // pair of quotes sets literal and so survives as an empty argument.
        if (inArgument && literal) {
            arguments.append(current);
        }
        current.clear();
        inArgument = false;
        literal = false;
    };

    for (int i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine.at(i);
        const QChar next = i + 1 < commandLine.size() ? commandLine.at(i + 1) : QChar();
        if (quote == Quote::Single) {
            // Not in the Desktop Entry Specification, but common in hand-written entries
            // ("sh -c '...'") and understood by the usual launchers.
            if (c == QLatin1Char('\'')) {
                quote = Quote::None;
            } else {
                // Backslash and percent have no special meaning between single quotes and are kept
                // as they are.
                current += c;
            }
            continue;
        }
        if (quote == Quote::Double) {
            if (c == QLatin1Char('"')) {
                quote = Quote::None;
            } else if (c == QLatin1Char('\\')) {
                // Inside double quotes a backslash may stand only before one of these four
                // characters. Skipping the escaped one below keeps \" from closing the quote.
                if (!QStringLiteral("\"`$\\").contains(next) || next.isNull()) {
                    return std::nullopt;
                }
                current += next;
                ++i;
            } else if (c == QLatin1Char('%')) {
                if (next != QLatin1Char('%')) {
                    return std::nullopt; // a field code inside quotes has no defined meaning
                }
                current += c;
                ++i;
            } else {
                current += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            finish();
            continue;
        }
        inArgument = true;
        if (c == QLatin1Char('"')) {
            quote = Quote::Double;
            literal = true;
        } else if (c == QLatin1Char('\'')) {
            quote = Quote::Single;
            literal = true;
        } else if (c == QLatin1Char('\\')) {
            if (next.isNull()) {
                return std::nullopt;
            }
            current += next;
            literal = true;
            ++i;
        } else if (c == QLatin1Char('%')) {
            if (next == QLatin1Char('%')) {
                current += c;
                literal = true;
            } else if (!isFieldCode(next)) {
                // Refuses unknown codes and also a "%" at the end of the line, where next is null.
                // A known code adds nothing, so "--file=%f" becomes "--file=".
                return std::nullopt;
            }
            ++i;
        } else {
            current += c;
            literal = true;
        }
    }
    if (quote != Quote::None) {
        return std::nullopt;
    }
    finish();
    // Without a non-empty first argument there is no program to name, so a line such as "%U" alone
    // gives null.
    if (arguments.isEmpty() || arguments.first().isEmpty()) {
        return std::nullopt;
    }
    return arguments;
}

} // namespace platform
