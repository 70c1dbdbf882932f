#pragma once

#include <QDateTime>
#include <QString>

// Date texts in fixed ICU patterns, the start of today and date arithmetic.
// Every call builds its own formatter and calendar; any thread. "The system
// time zone" is read on every call (TZ, else /etc/localtime); "the user's
// locale" is platform::SystemLocale's, and its calendar the locale's own.
class DateUtils {
public:
    // "yyyy-MM-dd HH:mm:ss.SSS ZZZZ", Gregorian, UTC, the user's locale.
    static QString stringTarvenDatetime(const QDateTime& date);
    // "yyyy-MM-dd'T'HH:mm:ssZZZZZ", en_US_POSIX, UTC, Gregorian.
    static QString iso8061(const QDateTime& date);
    // The same pattern; the text before a first " (" is read, and the whole of
    // it must match. Invalid when it does not.
    static QDateTime dateFromIso8061String(const QString& text);
    // en_US_POSIX, Gregorian, the system time zone:
    static QString asIdString(const QDateTime& date);      // "yyyy-MM-dd_HH-mm-ss"
    static QString timeFirstString(const QDateTime& date); // "HH:mm:ss yyyy-MM-dd"
    static QString timeString(const QDateTime& date);      // "HH:mm:ss"
    static QString timeStringId(const QDateTime& date);    // "HH_mm_ss"
    // "dd/MM/yy HH:mm" in the user's locale and calendar, the system time zone.
    static QString toString(const QDateTime& date);
    static QString NSStringFromTimestamp(double secondsSince1970);
    // "yyyy/MM/dd", Gregorian, en_US_POSIX, the system time zone.
    static QString localDateStringFromUTCTimestamp(double secondsSince1970);
    // 2 "Tuesday" ... 7 "Sunday"; every other value "Monday".
    static QString nameOFDay(int day);

    // The start of today in the user's calendar and the system time zone.
    static QDateTime getCurrentDate();
    // Whole seconds since the start of today.
    static quint64 getCurrentSecondsOfDay();
    // The start of today plus 86400 s, in seconds since 1970.
    static double currentTimestampMidnight();
    // Same era, year, month and day in the user's calendar and the system time zone.
    static bool isSameDayAsDate(const QDateTime& date, const QDateTime& other);

    // The fraction dropped, held within the range of qint64; 0 for NaN.
    static qint64 wholeSeconds(double seconds);
    // Years of 360 days, months of 30 days, days; fractions dropped.
    static qint64 timeIntervalToYears(double seconds);
    static qint64 timeIntervalToMonths(double seconds);
    static qint64 timeIntervalToDays(double seconds);
    // Hours (not wrapped), minutes within the hour, seconds within the minute.
    static void convertSecondsToHoursMinutesSeconds(qint64 seconds, qint64* hours, qint64* minutes,
                                                    qint64* secs);
    // Days within a 30-day month, hours within the day, minutes within the hour.
    static void convertSecondsToDaysHoursMinutes(qint64 seconds, qint64* days, qint64* hours,
                                                 qint64* minutes);
    // Whole 30-day months make the months; years are months / 12, months what
    // is left of them, days the whole days left after the whole months.
    static void timeIntervalToYearsMonthsDays(double seconds, qint64* years, qint64* months,
                                              qint64* days);
};
