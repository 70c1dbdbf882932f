#pragma once

#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>

// Text helpers of the client core: identifiers, cutting and matching, masking,
// digests, a fixed-key exclusive-or transform, e-mail and password tests and
// duration texts. Each call keeps nothing; any thread.
class StringAddition {
public:
    // This machine's identifier for the application (platform::PlatformUUID);
    // null when the machine id cannot be read.
    static QString hardwareUUID();
    // 32 characters drawn uniformly from 0-9 and A-Z, followed by "MAC2".
    static QString randomDeviceID();

    // The text between the first `start` and the first `end` after it; null
    // when either is missing (an empty start or end text is never found).
    static QString stringBetweenString(const QString& text, const QString& start,
                                       const QString& end);
    static QString stringBetweenString2(const QString& text, const QString& start,
                                        const QString& end);

    // The whole text has the shape of an e-mail address.
    static bool stringCorrectEmailFormat(const QString& text);
    // At least 8 characters with a lower-case letter, an upper-case letter, a
    // digit and one of "!@#$%^&*()-+".
    static bool isPasswordStrong(const QString& text);
    // All but the last 6 characters (the last length-1 below 6) as "*"; texts
    // of at most 3 characters unchanged.
    static QString masked(const QString& text);

    // Regular expressions (Perl syntax). A group that took no part in the
    // match, or that the pattern lacks, gives the empty text; so does a
    // pattern that does not compile.
    // The first match: the whole match, then every group.
    static QStringList matchWithRegex(const QString& text, const QString& pattern);
    // One group of the first match (0: the whole match).
    static QString matchWithRegexAtIndex(const QString& text, const QString& pattern, int index);
    static QString firstMatchedGroupWithRegex(const QString& text, const QString& pattern);
    // The first match; hasMatch() is false when there is none or the pattern
    // does not compile.
    static QRegularExpressionMatch firstMatchedResultWithRegex(const QString& text,
                                                               const QString& pattern);

    // Lower-case hexadecimal digests of the UTF-8 text (SHA-256: up to its first NUL).
    static QString sha1(const QString& text);
    static QString sha256(const QString& text);
    // The UTF-8 bytes combined by exclusive or with a fixed 34-letter key, read
    // back as UTF-8; null when they are not valid UTF-8. Applied twice to an
    // ASCII text it gives the text back.
    static QString xorString(const QString& text);

    // "H:MM:SS", hours not wrapped at 24.
    static QString secondsToMMHHSS(quint64 seconds);
    // "1 day 2 hours 3 min 4 sec" with the unit words of the interface language.
    static QString durationStringFromSeconds(double seconds);

    // Diagnostic: writes the masked form of nil, the empty text and one random
    // text of each length from 3 to 52 to the plain log. Always true.
    static bool devTestMasked();
};
