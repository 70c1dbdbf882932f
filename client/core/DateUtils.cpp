/*
 * Formats, parses and compares dates through ICU, taking and giving QDateTime while working in
 * ICU's millisecond UDate. The text methods each pick a pattern, locale, zone and calendar kind,
 * and the shared helpers build a new formatter from them for that call. The methods about today
 * start from a calendar set to the present and move it back to the start of its day. The interval
 * methods use no calendar, only fixed lengths such as 30-day months.
 */
#include "DateUtils.h"

#include "SystemLocale.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

enum class Zone { Utc, System };
enum class CalendarKind { Gregorian, OfTheLocale };

const char posixLocale[] = "en_US_POSIX";

// The caller owns the zone; createCalendar hands it straight to ICU constructors that adopt it.
// detectHostTimeZone examines the host on each call, whereas ICU's default zone is cached.
icu::TimeZone* createZone(Zone zone) {
    return zone == Zone::Utc ? icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC"))
                             : icu::TimeZone::detectHostTimeZone();
}

icu::Locale userLocale() {
    return icu::Locale::createFromName(
        platform::SystemLocale::currentLocaleName().toUtf8().constData());
}

// A calendar of the kind in the zone; null when ICU cannot make one.
std::unique_ptr<icu::Calendar> createCalendar(Zone zone, const icu::Locale& locale,
                                              CalendarKind kind) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(
        kind == CalendarKind::Gregorian
            ? new icu::GregorianCalendar(createZone(zone), locale, status)
            : icu::Calendar::createInstance(createZone(zone), locale, status));
    // ICU reports a fallback to other locale data as a warning, which U_SUCCESS accepts; only real
    // errors give null.
    return U_SUCCESS(status) ? std::move(calendar) : nullptr;
}

std::unique_ptr<icu::SimpleDateFormat>
createFormat(const char16_t* pattern, const icu::Locale& locale, Zone zone, CalendarKind kind) {
    UErrorCode status = U_ZERO_ERROR;
    auto format =
        std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), locale, status);
    // The formatter's own calendar would follow the locale and ICU's default zone, so it is
    // replaced. With a Thai locale, for example, the year 2024 would otherwise print as 2567 even
    // where Gregorian was asked for.
    std::unique_ptr<icu::Calendar> calendar = createCalendar(zone, locale, kind);
    if (U_FAILURE(status) || !calendar) {
        return nullptr;
    }
    // The formatter takes ownership, hence release().
    format->adoptCalendar(calendar.release());
    return format;
}

QString fromUnicode(const icu::UnicodeString& text) {
    // The length is passed because ICU's buffer need not end in a zero.
    return QString::fromUtf16(reinterpret_cast<const ushort*>(text.getBuffer()), text.length());
}

icu::UnicodeString toUnicode(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), text.size());
}

UDate toUDate(const QDateTime& date) {
    return UDate(date.toMSecsSinceEpoch());
}

QDateTime fromUDate(UDate date) {
    return QDateTime::fromMSecsSinceEpoch(qint64(date), Qt::UTC);
}

QString format(const QDateTime& date, const char16_t* pattern, const icu::Locale& locale, Zone zone,
               CalendarKind kind) {
    const auto formatter = createFormat(pattern, locale, zone, kind);
    // Both failures give a null text, which callers can tell from a formatted one.
    if (!formatter || !date.isValid()) {
        return QString();
    }
    icu::UnicodeString text;
    formatter->format(toUDate(date), text);
    return fromUnicode(text);
}

QString posixSystemFormat(const QDateTime& date, const char16_t* pattern) {
    return format(date, pattern, icu::Locale(posixLocale), Zone::System, CalendarKind::Gregorian);
}

QDateTime fromSeconds(double secondsSince1970) {
    // Beyond about 3 million years ICU's calendars and QDateTime part ways.
    if (!std::isfinite(secondsSince1970) || std::fabs(secondsSince1970) > 1e14) {
        return QDateTime();
    }
    // Rounds to the nearest millisecond, since the cast in fromUDate drops fractions: 1.2346 s
    // becomes 1235 ms, not 1234.
    return fromUDate(std::round(secondsSince1970 * 1000.0));
}

// The user's calendar in the system time zone, set to the present moment.
std::unique_ptr<icu::Calendar> calendarNow() {
    return createCalendar(Zone::System, userLocale(), CalendarKind::OfTheLocale);
}

// Changes the calendar it is given, so a caller that also needs the present moment must read it
// first.
UDate startOfDay(icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    return calendar.getTime(status);
}

} // namespace

QString DateUtils::stringTarvenDatetime(const QDateTime& date) {
    return format(date, u"yyyy-MM-dd HH:mm:ss.SSS ZZZZ", userLocale(), Zone::Utc,
                  CalendarKind::Gregorian);
}

QString DateUtils::iso8061(const QDateTime& date) {
    // In UTC the zone part prints as "Z", so the epoch gives "1970-01-01T00:00:00Z". Milliseconds
    // are not written and are lost on a round trip.
    return format(date, u"yyyy-MM-dd'T'HH:mm:ssZZZZZ", icu::Locale(posixLocale), Zone::Utc,
                  CalendarKind::Gregorian);
}

QDateTime DateUtils::dateFromIso8061String(const QString& text) {
    // Cuts a trailing remark: "1970-01-01T00:00:00Z (x)" is read as the part before the space.
    const int comment = text.indexOf(QLatin1String(" ("));
    const QString date = comment < 0 ? text : text.left(comment);
    const auto parser = createFormat(u"yyyy-MM-dd'T'HH:mm:ssZZZZZ", icu::Locale(posixLocale),
                                     Zone::Utc, CalendarKind::Gregorian);
    if (!parser || date.isEmpty()) {
        return QDateTime();
    }
    // A lenient parser would roll month 13 over into the next year instead of refusing it.
    parser->setLenient(false);
    const icu::UnicodeString input = toUnicode(date);
    icu::ParsePosition position(0);
    const UDate parsed = parser->parse(input, position);
    // ICU stops without an error at text it does not need, so the end position is checked too; a
    // stray "x" after the "Z" makes the result invalid.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) {
        return QDateTime();
    }
    return fromUDate(parsed);
}

QString DateUtils::asIdString(const QDateTime& date) {
    return posixSystemFormat(date, u"yyyy-MM-dd_HH-mm-ss");
}

QString DateUtils::timeFirstString(const QDateTime& date) {
    return posixSystemFormat(date, u"HH:mm:ss yyyy-MM-dd");
}

QString DateUtils::timeString(const QDateTime& date) {
    return posixSystemFormat(date, u"HH:mm:ss");
}

QString DateUtils::timeStringId(const QDateTime& date) {
    return posixSystemFormat(date, u"HH_mm_ss");
}

QString DateUtils::toString(const QDateTime& date) {
    return format(date, u"dd/MM/yy HH:mm", userLocale(), Zone::System, CalendarKind::OfTheLocale);
}

QString DateUtils::NSStringFromTimestamp(double secondsSince1970) {
    // NaN, infinite or far out-of-range seconds become an invalid date and so a null text.
    return toString(fromSeconds(secondsSince1970));
}

QString DateUtils::localDateStringFromUTCTimestamp(double secondsSince1970) {
    // The day is the local one: 0 gives "1970/01/01" in UTC but "1969/12/31" in a zone west of it.
    return posixSystemFormat(fromSeconds(secondsSince1970), u"yyyy/MM/dd");
}

QString DateUtils::nameOFDay(int day) {
    static const char* const names[] = {"Tuesday", "Wednesday", "Thursday",
                                        "Friday",  "Saturday",  "Sunday"};
    // Day 2 maps to index 0, so 5 gives names[3], "Friday". The range check keeps other values out
    // of the array.
    return QLatin1String(day >= 2 && day <= 7 ? names[day - 2] : "Monday");
}

QDateTime DateUtils::getCurrentDate() {
    const auto calendar = calendarNow();
    return calendar ? fromUDate(startOfDay(*calendar)) : QDateTime();
}

quint64 DateUtils::getCurrentSecondsOfDay() {
    const auto calendar = calendarNow();
    if (!calendar) {
        return 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Must come before startOfDay, which moves this same calendar. Using one calendar for both
    // also keeps midnight from falling between two readings of the clock.
    const UDate now = calendar->getTime(status);
    const UDate start = startOfDay(*calendar);
    // Counts time elapsed, not the clock reading: at 12:00 on a day whose clocks went forward an
    // hour in the night, it is 39600, not 43200. The comparison keeps a negative difference out of
    // the unsigned cast.
    return now > start ? quint64((now - start) / 1000.0) : 0;
}

double DateUtils::currentTimestampMidnight() {
    const QDateTime today = getCurrentDate();
    return double(today.toMSecsSinceEpoch()) / 1000.0 + 86400.0;
}

bool DateUtils::isSameDayAsDate(const QDateTime& date, const QDateTime& other) {
    const auto first = calendarNow();
    const auto second = calendarNow();
    if (!first || !second || !date.isValid() || !other.isValid()) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    first->setTime(toUDate(date), status);
    second->setTime(toUDate(other), status);
    // The era is compared because year numbers restart with it: 1 BC and 1 AD are both year 1.
    for (const UCalendarDateFields field : {UCAL_ERA, UCAL_YEAR, UCAL_MONTH, UCAL_DATE}) {
        if (first->get(field, status) != second->get(field, status)) {
            return false;
        }
    }
    // ICU calls leave a failed status as it is, so one check at the end covers all of them, and a
    // failure counts as not the same day.
    return U_SUCCESS(status);
}

qint64 DateUtils::wholeSeconds(double seconds) {
    if (std::isnan(seconds)) {
        return 0;
    }
    // The largest qint64 rounds up to 2^63 as a double, which no longer fits, hence >= and not >.
    // Casting an out-of-range double would be undefined behaviour.
    if (seconds >= double(std::numeric_limits<qint64>::max())) {
        return std::numeric_limits<qint64>::max();
    }
    if (seconds <= double(std::numeric_limits<qint64>::min())) {
        return std::numeric_limits<qint64>::min();
    }
    // Truncates toward zero, so 1.9 gives 1 and -1.9 gives -1.
    return qint64(seconds);
}

qint64 DateUtils::timeIntervalToYears(double seconds) {
    // 400 days give 400 / 360 = 1.11, so 1 year.
    return wholeSeconds(seconds / (360.0 * 86400.0));
}

qint64 DateUtils::timeIntervalToMonths(double seconds) {
    return wholeSeconds(seconds / 2592000.0);
}

qint64 DateUtils::timeIntervalToDays(double seconds) {
    return wholeSeconds(seconds / 86400.0);
}

// 90061 s gives 25 h, 1 min, 1 s. A negative input gives parts that are negative or zero: -61
// becomes 0, -1, -1.
void DateUtils::convertSecondsToHoursMinutesSeconds(qint64 seconds, qint64* hours, qint64* minutes,
                                                    qint64* secs) {
    *hours = seconds / 3600;
    *minutes = seconds / 60 % 60;
    *secs = seconds % 60;
}

// Whole 30-day months and leftover seconds are dropped: 2682061 s, which is 31 days and 3661 s,
// gives 1 day, 1 h, 1 min.
void DateUtils::convertSecondsToDaysHoursMinutes(qint64 seconds, qint64* days, qint64* hours,
                                                 qint64* minutes) {
    *days = seconds % 2592000 / 86400;
    *hours = seconds % 86400 / 3600;
    *minutes = seconds % 3600 / 60;
}

void DateUtils::timeIntervalToYearsMonthsDays(double seconds, qint64* years, qint64* months,
                                              qint64* days) {
    // All three parts come from one whole-day count, so they fit together: 400 days make 13
    // months, giving 1 year, 1 month and 10 days.
    const qint64 wholeDays = timeIntervalToDays(seconds);
    const qint64 wholeMonths = wholeDays / 30;
    *years = wholeMonths / 12;
    *months = wholeMonths % 12;
    *days = wholeDays % 30;
}
