/*
 * Reads the leading part of a text as a number or a truth value without ever failing: what cannot
 * be read counts as 0 or false. Both readings skip blanks and one sign in the same way, then go
 * their own ways.
 */
#include "TextValue.h"

#include <limits>

namespace platform {

namespace {
int skipBlanks(const QString& text, int i) {
    while (i < text.size() && text.at(i).isSpace()) {
        ++i;
    }
    return i;
}
} // namespace

qint64 TextValue::integerValue(const QString& text) {
    int i = skipBlanks(text, 0);
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            break;
        }
        const quint64 digit = quint64(c.unicode() - '0');
        // Tests before multiplying, so value never passes limit. For a positive text ending in 8,
        // 922337203685477580 exceeds (limit - 8) / 10 = 922337203685477579 and saturates; with a
        // final 7 it fits exactly.
        if (value > (limit - digit) / 10) {
            value = limit;
            break;
        }
        value = value * 10 + digit;
    }
    // Negating while unsigned lets a magnitude of 2^63 become the qint64 minimum without signed
    // overflow.
    return negative ? qint64(0 - value) : qint64(value);
}

bool TextValue::boolValue(const QString& text) {
    int i = skipBlanks(text, 0);
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        ++i;
    }
    while (i < text.size() && text.at(i) == QLatin1Char('0')) {
        ++i;
    }
    // Nothing but zeros is false; "-07" stops at 7 and is true.
    if (i >= text.size()) {
        return false;
    }
    const QChar c = text.at(i);
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') ||
           c == QLatin1Char('t') || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

} // namespace platform
