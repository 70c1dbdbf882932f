/*
 * Supplies independent static text helpers. The regular expression helpers run on firstMatch, and
 * those that return group text read it through groupText, so a bad pattern and a missing group
 * look the same to the caller. Several helpers return null for failure and a non-null empty text
 * for a valid empty result, so keep the two apart when changing them.
 */
#include "StringAddition.h"

#include "DateUtils.h"
#include "LocalString.h"
#include "Log.h"
#include "PlatformUUID.h"
#include "ZRConfig.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextCodec>

#include <cstring>

namespace {

// The fixed key of the exclusive-or transform: 34 ASCII letters.
const char xorKey[] = "QmVrtNaPoZcYsLuKeBiWgXhJdFyTqUnRvE";
// sizeof counts the closing NUL, hence the minus one, which xorString repeats so that the NUL
// never becomes part of the key.
static_assert(sizeof(xorKey) - 1 == 34, "the key has 34 letters");

QRegularExpressionMatch firstMatch(const QString& text, const QString& pattern) {
    const QRegularExpression expression(pattern);
    // Qt prints a warning when an invalid pattern is matched; a default match reports no hit
    // without it.
    if (!expression.isValid()) {
        return QRegularExpressionMatch();
    }
    return expression.match(text);
}

// A group that took no part, or does not exist, reads as the empty text.
QString groupText(const QRegularExpressionMatch& match, int group) {
    // captureCount() leaves out the whole match, so the valid group numbers run from 0 up to and
    // including it.
    if (!match.hasMatch() || group < 0 || group > match.regularExpression().captureCount()) {
        return QStringLiteral("");
    }
    const QString captured = match.captured(group);
    return captured.isNull() ? QStringLiteral("") : captured;
}

QString hexDigest(const QByteArray& bytes, QCryptographicHash::Algorithm algorithm) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, algorithm).toHex());
}

} // namespace

QString StringAddition::hardwareUUID() {
    return platform::PlatformUUID::forApplication(ZRConfig::appBundleID());
}

QString StringAddition::randomDeviceID() {
    static const char symbols[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QString result;
    result.reserve(36);
    for (int i = 0; i < 32; ++i) {
        // bounded(36) gives 0 to 35, which covers the symbols and leaves out the array's closing
        // NUL.
        result += QLatin1Char(symbols[QRandomGenerator::system()->bounded(36)]);
    }
    return result + QStringLiteral("MAC2");
}

QString StringAddition::stringBetweenString(const QString& text, const QString& start,
                                            const QString& end) {
    // indexOf finds an empty text at once, so empty markers have to be refused here to count as
    // missing.
    if (start.isEmpty() || end.isEmpty()) {
        return QString();
    }
    const int from = text.indexOf(start);
    if (from < 0) {
        return QString();
    }
    const int inner = from + start.size();
    // The search begins behind the start marker, so both markers may be equal: "a|b|c" cut between
    // "|" and "|" gives "b".
    const int to = text.indexOf(end, inner);
    if (to < 0) {
        return QString();
    }
    return text.mid(inner, to - inner);
}

QString StringAddition::stringBetweenString2(const QString& text, const QString& start,
                                             const QString& end) {
    return stringBetweenString(text, start, end);
}

bool StringAddition::stringCorrectEmailFormat(const QString& text) {
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(
        QStringLiteral(".+@([A-Za-z0-9-]+\\.)+[A-Za-z]{2}[A-Za-z]*")));
    return shape.match(text).hasMatch();
}

bool StringAddition::isPasswordStrong(const QString& text) {
    if (text.size() < 8) {
        return false;
    }
    static const char* const sets[] = {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                       "0123456789", "!@#$%^&*()-+"};
    bool marked[4] = {false, false, false, false};
    for (const QChar c : text) {
        for (int i = 0; i < 4; ++i) {
            // strchr also finds the closing NUL of a set, so a NUL character would count as a
            // lower-case letter without the first test. The limit of 128 keeps other characters
            // from being cut down to a matching byte, as U+0161 would be to "a".
            if (c.unicode() != 0 && c.unicode() < 128 && std::strchr(sets[i], char(c.unicode()))) {
                marked[i] = true;
                break;
            }
        }
        // Stops as soon as all four kinds have been seen; the rest of the text cannot change the
        // answer.
        if (marked[0] && marked[1] && marked[2] && marked[3]) {
            return true;
        }
    }
    return false;
}

QString StringAddition::masked(const QString& text) {
    if (text.size() <= 3) {
        return text;
    }
    // Short texts hide just their first character, so "abcd" becomes "*bcd"; a text of 10
    // characters becomes four stars and its last six characters.
    const int visible = text.size() < 6 ? text.size() - 1 : 6;
    const int hidden = text.size() - visible;
    return QString(hidden, QLatin1Char('*')) + text.right(visible);
}

QStringList StringAddition::matchWithRegex(const QString& text, const QString& pattern) {
    const QRegularExpressionMatch match = firstMatch(text, pattern);
    QStringList result;
    if (!match.hasMatch()) {
        return result;
    }
    // Group 0 is the whole match, so a pattern with two groups gives three entries. A group that
    // took no part keeps its place as an empty text, and list positions therefore equal group
    // numbers.
    for (int group = 0; group <= match.regularExpression().captureCount(); ++group) {
        result.append(groupText(match, group));
    }
    return result;
}

QString StringAddition::matchWithRegexAtIndex(const QString& text, const QString& pattern,
                                              int index) {
    return groupText(firstMatch(text, pattern), index);
}

QString StringAddition::firstMatchedGroupWithRegex(const QString& text, const QString& pattern) {
    return groupText(firstMatch(text, pattern), 1);
}

QRegularExpressionMatch StringAddition::firstMatchedResultWithRegex(const QString& text,
                                                                    const QString& pattern) {
    return firstMatch(text, pattern);
}

QString StringAddition::sha1(const QString& text) {
    return hexDigest(text.toUtf8(), QCryptographicHash::Sha1);
}

QString StringAddition::sha256(const QString& text) {
    // Everything from the first NUL on stays out of the digest, so "ab", NUL, "c" hashes like
    // "ab". The sha1 function makes no such cut.
    const int nul = text.indexOf(QChar(0));
    return hexDigest((nul < 0 ? text : text.left(nul)).toUtf8(), QCryptographicHash::Sha256);
}

QString StringAddition::xorString(const QString& text) {
    if (text.isNull()) {
        return QString();
    }
    QByteArray bytes = text.toUtf8();
    const int keyLength = int(sizeof(xorKey) - 1);
    for (int i = 0; i < bytes.size(); ++i) {
        // The key repeats: byte 34 is combined with key letter 0 again.
        bytes[i] = char(bytes[i] ^ xorKey[i % keyLength]);
    }
    // The state records what the decoder would otherwise hide behind replacement characters:
    // invalidChars counts broken sequences, and remainingChars the bytes of one cut off at the
    // end. ASCII input passes whatever its length, since two 7-bit values combine to a 7-bit
    // value.
    QTextCodec::ConverterState state;
    const QString result =
        QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        return QString();
    }
    // Null is kept for failure, so an empty input comes back as a non-null empty text.
    return result.isNull() ? QStringLiteral("") : result;
}

QString StringAddition::secondsToMMHHSS(quint64 seconds) {
    // Hours come first and without padding, the other two with two digits: 90061 gives "25:01:01".
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString StringAddition::durationStringFromSeconds(double seconds) {
    const qint64 n = DateUtils::wholeSeconds(seconds);
    // Each unit is what remains after the larger ones: for n = 93784 this gives 1 day, 2 hours, 3
    // minutes and 4 seconds.
    const qint64 days = n / 86400;
    const qint64 hours = n % 86400 / 3600;
    const qint64 minutes = n / 60 % 60;
    const qint64 secs = n % 60;
    const auto word = [](const char* key) { return LocalString::forKey(QLatin1String(key)); };

    QStringList parts;
    // From one day up the hours are shown even when they are 0; below a day, leading units that
    // are 0 are dropped.
    if (days >= 1) {
        parts << QString::number(days)
              << word(days == 1 ? "ManageUpdates_UpdateGui_day" : "ManageUpdates_UpdateGui_days")
              << QString::number(hours)
              << word(hours <= 1 ? "ManageUpdates_UpdateGui_hour"
                                 : "ManageUpdates_UpdateGui_hours");
    } else if (hours >= 1) {
        parts << QString::number(hours) << word("ManageUpdates_UpdateGui_hours");
    }
    if (days >= 1 || hours >= 1 || minutes >= 1) {
        parts << QString::number(minutes) << word("ManageUpdates_UpdateGui_minutes")
              << QString::number(secs) << word("seconds");
    } else {
        // Reached only below one minute; a value under one second is shown as 1.
        parts << QString::number(seconds >= 1 ? n : 1) << word("seconds");
    }
    return parts.join(QLatin1Char(' '));
}

bool StringAddition::devTestMasked() {
    static const QString sample = QStringLiteral(
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%^&*()-+_=.,;:?/");
    const auto line = [](int number, const QString& text, const QString& maskedText) {
        platform::Log::plain(QStringLiteral("test=%1\nstring=\"%2\"\nmasked=\"%3\"")
                                 .arg(QString::number(number), text, maskedText));
    };
    line(0, QStringLiteral("(null)"), QStringLiteral("(null)"));
    line(1, QString(), masked(QString()));
    // Length 3 is the longest that masked() returns unchanged. Test numbers continue from the two
    // lines above, so length 3 is test 2.
    for (int length = 3; length <= 52; ++length) {
        QString text;
        for (int i = 0; i < length; ++i) {
            text += sample.at(QRandomGenerator::global()->bounded(sample.size()));
        }
        line(length - 1, text, masked(text));
    }
    return true;
}
