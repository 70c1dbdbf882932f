/*
 * Checks date formatting, parsing, day comparison and the splitting of second counts against fixed
 * tables. Tests that depend on the system zone or locale set TZ and LC_ALL through a scoped object
 * before calling the code, and the old values return when the test function ends. The formatting
 * rows name their function as text, which a map turns into a callable. Functions that read the
 * clock can't have fixed results, so they are compared with readings taken just before and after
 * them.
 */
#include "DateUtils.h"

#include <QtTest>

#include <functional>
#include <limits>

namespace {

// Sets environment variables for the life of the object.
class ScopedEnvironment {
public:
    // The old value is read before the body overwrites it. Members are initialised in the order of
    // their declaration, so all of them are set by then.
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name)
        , m_saved(qgetenv(name))
        , m_wasSet(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    // A variable that did not exist before is removed again, since leaving it set but empty would
    // be a different state for later tests.
    ~ScopedEnvironment() { m_wasSet ? qputenv(m_name, m_saved) : qunsetenv(m_name); }

private:
    // Only the pointer is kept, so the name must outlive the object. The callers pass string
    // literals.
    const char* m_name;
    QByteArray m_saved;
    // qgetenv returns empty data both for an unset and for an empty variable, so the saved value
    // alone can't tell them apart.
    bool m_wasSet;
};

// The text has to end in Z. Without a zone Qt would read it as local time, and the expected values
// would shift with the machine.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QLatin1String(text), Qt::ISODateWithMs);
}

using Formatter = std::function<QString(const QDateTime&)>;

// Gives all formatters one signature. The two that take seconds since the epoch are wrapped, so
// every row can start from a QDateTime.
QMap<QString, Formatter> formatters() {
    return {
        {"stringTarvenDatetime", &DateUtils::stringTarvenDatetime},
        {"iso8061", &DateUtils::iso8061},
        {"asIdString", &DateUtils::asIdString},
        {"timeFirstString", &DateUtils::timeFirstString},
        {"timeString", &DateUtils::timeString},
        {"timeStringId", &DateUtils::timeStringId},
        {"toString", &DateUtils::toString},
        {"NSStringFromTimestamp",
         [](const QDateTime& d) {
             // Dividing by 1000.0 rather than 1000 keeps the milliseconds as a fraction.
             return DateUtils::NSStringFromTimestamp(d.toMSecsSinceEpoch() / 1000.0);
         }},
        {"localDateStringFromUTCTimestamp",
         [](const QDateTime& d) {
             return DateUtils::localDateStringFromUTCTimestamp(d.toMSecsSinceEpoch() / 1000.0);
         }},
    };
}

} // namespace

class TestDateUtils : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void test_formats_data() {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("text");

        const QDateTime march = utc("2024-03-05T14:07:09.123Z");
        // Half an hour before midnight UTC, so zones to the east already have the next date: in
        // Tokyo it is 08:30 on 6 March.
        const QDateTime lateMarch = utc("2024-03-05T23:30:00.000Z");
        const QByteArray us = "en_US.UTF-8";
        // clang-format off
        QTest::newRow("stringTarvenDatetime in UTC whatever the zone")
            << "stringTarvenDatetime" << QByteArray("Asia/Tokyo") << us << march << "2024-03-05 14:07:09.123 GMT";
        // The Thai locale counts years in the Buddhist era, where 2024 is 2567. This format must
        // keep the Gregorian year.
        QTest::newRow("stringTarvenDatetime, Gregorian under a Buddhist locale")
            << "stringTarvenDatetime" << QByteArray("UTC") << QByteArray("th_TH.UTF-8") << march << "2024-03-05 14:07:09.123 GMT";
        // Berlin shows 15:07 at this moment, but the text stays in UTC. The milliseconds are left
        // out.
        QTest::newRow("iso8061 in UTC")
            << "iso8061" << QByteArray("Europe/Berlin") << us << march << "2024-03-05T14:07:09Z";
        // A locale may bring its own digits; the ISO text must keep the ASCII ones.
        QTest::newRow("iso8061 ignores the locale")
            << "iso8061" << QByteArray("UTC") << QByteArray("ar_EG.UTF-8") << march << "2024-03-05T14:07:09Z";
        QTest::newRow("asIdString in the system zone")
            << "asIdString" << QByteArray("Europe/Berlin") << us << march << "2024-03-05_15-07-09";
        // New York is five hours behind UTC on this date, as summer time starts later in March:
        // 14:07 becomes 09:07.
        QTest::newRow("asIdString west of UTC")
            << "asIdString" << QByteArray("America/New_York") << us << march << "2024-03-05_09-07-09";
        QTest::newRow("asIdString on the next day")
            << "asIdString" << QByteArray("Asia/Tokyo") << us << lateMarch << "2024-03-06_08-30-00";
        QTest::newRow("timeFirstString")
            << "timeFirstString" << QByteArray("Europe/Berlin") << us << march << "15:07:09 2024-03-05";
        // Kathmandu is 5 h 45 min ahead, so 14:07:09 becomes 19:52:09. Code that handles only
        // whole hours would fail here.
        QTest::newRow("timeString")
            << "timeString" << QByteArray("Asia/Kathmandu") << us << march << "19:52:09";
        QTest::newRow("timeStringId")
            << "timeStringId" << QByteArray("Europe/Berlin") << us << march << "15_07_09";
        QTest::newRow("toString")
            << "toString" << QByteArray("Europe/Berlin") << us << march << "05/03/24 15:07";
        // Here the locale's calendar does apply: 2024 + 543 = 2567, shown as 67.
        QTest::newRow("toString in the Buddhist calendar of the locale")
            << "toString" << QByteArray("Europe/Berlin") << QByteArray("th_TH.UTF-8") << march << "05/03/67 15:07";
        QTest::newRow("NSStringFromTimestamp")
            << "NSStringFromTimestamp" << QByteArray("Asia/Tokyo") << us << lateMarch << "06/03/24 08:30";
        QTest::newRow("localDateStringFromUTCTimestamp east")
            << "localDateStringFromUTCTimestamp" << QByteArray("Asia/Tokyo") << us << lateMarch << "2024/03/06";
        // Same moment as in the Tokyo row, but 18:30 in New York, so the date is still 5 March.
        QTest::newRow("localDateStringFromUTCTimestamp west")
            << "localDateStringFromUTCTimestamp" << QByteArray("America/New_York") << us << lateMarch << "2024/03/05";
        // An invalid date gives an empty text instead of some made-up date.
        QTest::newRow("invalid date") << "asIdString" << QByteArray("UTC") << us << QDateTime() << QString();
        // clang-format on
    }

    void test_formats() {
        QFETCH(QString, function);
        QFETCH(QByteArray, zone);
        QFETCH(QByteArray, locale);
        QFETCH(QDateTime, date);
        QFETCH(QString, text);
        // Both variables must be set before the formatter runs and stay set until the comparison
        // is done, so the objects need names; unnamed ones would restore the old values at once.
        const ScopedEnvironment tz("TZ", zone);
        const ScopedEnvironment lc("LC_ALL", locale);
        // For an unknown name the map returns an empty function, and calling that throws. This
        // check turns a mistyped row into a plain test failure.
        QVERIFY(formatters().contains(function));
        QCOMPARE(formatters().value(function)(date), text);
    }

    void test_dateFromIso8061String_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date"); // invalid: nil
        const QDateTime date = utc("2024-03-05T14:07:09.000Z");
        // clang-format off
        QTest::newRow("UTC") << "2024-03-05T14:07:09Z" << date;
        // 15:07:09 at one hour ahead of UTC is 14:07:09 UTC, the same moment as in the first row.
        QTest::newRow("offset") << "2024-03-05T15:07:09+01:00" << date;
        QTest::newRow("comment after the date") << "2024-03-05T14:07:09Z (Coordinated Universal Time)" << date;
        // Two comments in a row still give the date, although other text after the Z is refused
        // further down.
        QTest::newRow("only the first comment cut") << "2024-03-05T14:07:09Z (a) (b)" << date;
        QTest::newRow("blank instead of T") << "2024-03-05 14:07:09Z" << QDateTime();
        // A text without a zone is refused rather than read as local time, since it doesn't name
        // one definite moment.
        QTest::newRow("no zone") << "2024-03-05T14:07:09" << QDateTime();
        QTest::newRow("trailing text") << "2024-03-05T14:07:09Zjunk" << QDateTime();
        QTest::newRow("no such day") << "2024-02-30T00:00:00Z" << QDateTime();
        // The comment is the whole text here, so no date is left to parse.
        QTest::newRow("comment first") << " (2024-03-05T14:07:09Z)" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
        // clang-format on
    }

    void test_dateFromIso8061String() {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        const ScopedEnvironment tz("TZ", "Pacific/Chatham"); // the system zone plays no part
        const QDateTime parsed = DateUtils::dateFromIso8061String(text);
        QCOMPARE(parsed.isValid(), date.isValid());
        if (date.isValid()) {
            // Compares the moments, so the zone carried by the parsed value doesn't matter.
            QCOMPARE(parsed.toMSecsSinceEpoch(), date.toMSecsSinceEpoch());
            // The way back through iso8061 must give the same moment. This works because the rows
            // hold whole seconds; that format would lose milliseconds.
            QCOMPARE(DateUtils::dateFromIso8061String(DateUtils::iso8061(parsed)), parsed);
        }
    }

    void test_nameOFDay_data() {
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("name");
        // clang-format off
        QTest::newRow("0") << 0 << "Monday";
        QTest::newRow("1") << 1 << "Monday";
        QTest::newRow("2") << 2 << "Tuesday";
        QTest::newRow("3") << 3 << "Wednesday";
        QTest::newRow("4") << 4 << "Thursday";
        QTest::newRow("5") << 5 << "Friday";
        QTest::newRow("6") << 6 << "Saturday";
        QTest::newRow("7") << 7 << "Sunday";
        // Wrapping around the week would also give Monday for 8, so this row can't tell the two
        // rules apart; 0 and -1 can.
        QTest::newRow("8") << 8 << "Monday";
        // Numbers outside 1 to 7 fall back to Monday. Wrapping would make -1 a Saturday and 0 a
        // Sunday.
        QTest::newRow("-1") << -1 << "Monday";
        // clang-format on
    }

    void test_nameOFDay() {
        QFETCH(int, day);
        QFETCH(QString, name);
        QCOMPARE(DateUtils::nameOFDay(day), name);
    }

    void test_today_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QByteArray>("locale");
        // clang-format off
        QTest::newRow("UTC") << QByteArray("UTC") << QByteArray("en_US.UTF-8");
        // Offsets that aren't whole hours put local midnight at an odd UTC time, so rounding a UTC
        // time to the hour would miss it.
        QTest::newRow("quarter-hour zone") << QByteArray("Asia/Kathmandu") << QByteArray("C");
        QTest::newRow("far east") << QByteArray("Pacific/Chatham") << QByteArray("de_DE.UTF-8");
        QTest::newRow("half-hour west") << QByteArray("America/St_Johns") << QByteArray("C");
        // Another calendar changes how a year is written but must not move the start of the day.
        QTest::newRow("Buddhist calendar")
            << QByteArray("Asia/Bangkok") << QByteArray("th_TH.UTF-8");
        // clang-format on
    }

    void test_today() {
        QFETCH(QByteArray, zone);
        QFETCH(QByteArray, locale);
        const ScopedEnvironment tz("TZ", zone);
        const ScopedEnvironment lc("LC_ALL", locale);
        const QTimeZone timeZone(zone);
        // Without zone data for this name the expected values below would mean nothing, so the
        // test stops here.
        QVERIFY(timeZone.isValid());
        // Read the clock around the calls; retry when midnight falls between.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // The reading is converted to the tested zone, because the date that matters is the
            // local one.
            const QDateTime before = QDateTime::currentDateTimeUtc().toTimeZone(timeZone);
            const QDateTime start = DateUtils::getCurrentDate();
            const quint64 secondsOfDay = DateUtils::getCurrentSecondsOfDay();
            const double midnight = DateUtils::currentTimestampMidnight();
            const QDateTime after = QDateTime::currentDateTimeUtc().toTimeZone(timeZone);
            // If the date changed in between, the three results may belong to different days, so
            // they are thrown away and read again.
            if (before.date() != after.date()) {
                continue;
            }
            // Asks for the first moment of the day in that zone, which need not be 00:00 where
            // clocks change at midnight.
            const QDateTime expected = before.date().startOfDay(timeZone);
            QCOMPARE(start.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
            // The seconds since the start of the day can't be known exactly. They must lie between
            // the readings before and after the call, both ends included.
            const qint64 from = expected.secsTo(before);
            const qint64 to = expected.secsTo(after);
            // The unsigned count is cast to signed so that it compares correctly with the signed
            // limits.
            QVERIFY2(qint64(secondsOfDay) >= from && qint64(secondsOfDay) <= to,
                     qPrintable(QString("%1 not in %2..%3").arg(secondsOfDay).arg(from).arg(to)));
            // The midnight meant is the coming one, taken as the start of today plus a fixed 86400
            // seconds, also on days when the clocks change.
            QCOMPARE(midnight, expected.toMSecsSinceEpoch() / 1000.0 + 86400.0);
            return;
        }
        // Reached only when every attempt was given up; a finished attempt returns above.
        QFAIL("midnight passed three times");
    }

    void test_isSameDayAsDate_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("first");
        QTest::addColumn<QDateTime>("second");
        QTest::addColumn<bool>("same");
        const QDateTime late = utc("2024-03-05T23:30:00.000Z");
        const QDateTime early = utc("2024-03-05T00:10:00.000Z");
        // clang-format off
        QTest::newRow("same UTC day") << QByteArray("UTC") << late << early << true;
        // In Tokyo the times are 08:30 on 6 March and 09:10 on 5 March.
        QTest::newRow("east: the late one is tomorrow") << QByteArray("Asia/Tokyo") << late << early << false;
        // In New York the times are 18:30 on 5 March and 19:10 on 4 March.
        QTest::newRow("west: the early one is yesterday") << QByteArray("America/New_York") << late << early << false;
        // Berlin is one hour ahead: 02:00 and 00:00, both on 5 March. Midnight itself belongs to
        // the day it starts.
        QTest::newRow("one local day across UTC days")
            << QByteArray("Europe/Berlin") << utc("2024-03-05T01:00:00.000Z") << utc("2024-03-04T23:00:00.000Z") << true;
        // The day and month numbers agree here, and in the next row the day and year do, so all
        // three have to be compared.
        QTest::newRow("a year apart") << QByteArray("UTC") << late << late.addYears(1) << false;
        QTest::newRow("a month apart") << QByteArray("UTC") << late << late.addMonths(1) << false;
        QTest::newRow("invalid date") << QByteArray("UTC") << late << QDateTime() << false;
        // clang-format on
    }

    void test_isSameDayAsDate() {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, first);
        QFETCH(QDateTime, second);
        QFETCH(bool, same);
        const ScopedEnvironment tz("TZ", zone);
        QCOMPARE(DateUtils::isSameDayAsDate(first, second), same);
        // Swapping the arguments must not change the answer, also when one date is invalid.
        QCOMPARE(DateUtils::isSameDayAsDate(second, first), same);
    }

    void test_intervals_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("years");
        QTest::addColumn<qint64>("months");
        QTest::addColumn<qint64>("days");
        const double day = 86400;
        // clang-format off
        QTest::newRow("zero") << 0.0 << qint64(0) << qint64(0) << qint64(0);
        QTest::newRow("just under a day") << day - 0.5 << qint64(0) << qint64(0) << qint64(0);
        // A month counts as 30 days and a year as 360, independent of the calendar.
        QTest::newRow("30 days") << 30 * day << qint64(0) << qint64(1) << qint64(30);
        // Fractions are cut off: 359 / 30 is 11.97 and gives 11, and 359 / 360 gives 0.
        QTest::newRow("359 days") << 359 * day << qint64(0) << qint64(11) << qint64(359);
        QTest::newRow("360 days") << 360 * day << qint64(1) << qint64(12) << qint64(360);
        // 725 / 360 gives 2 and 725 / 30 gives 24. Each result is the whole span in its own unit,
        // not a remainder.
        QTest::newRow("two years and a bit")
            << 725 * day + 5 << qint64(2) << qint64(24) << qint64(725);
        // -1.5 days becomes -1, so the cut goes towards zero; rounding down would give -2.
        QTest::newRow("negative") << -1.5 * day << qint64(0) << qint64(0) << qint64(-1);
        // C++ doesn't define the conversion of NaN to an integer, so it has to be caught first and
        // gives 0.
        QTest::newRow("not a number") << qQNaN() << qint64(0) << qint64(0) << qint64(0);
        const qint64 most = std::numeric_limits<qint64>::max();
        // Even divided by the seconds of a year this is far above the qint64 range. The result
        // stops at the largest value instead of overflowing.
        QTest::newRow("beyond the range") << 1e300 << most << most << most;
        // clang-format on
    }

    void test_intervals() {
        QFETCH(double, seconds);
        QFETCH(qint64, years);
        QFETCH(qint64, months);
        QFETCH(qint64, days);
        QCOMPARE(DateUtils::timeIntervalToYears(seconds), years);
        QCOMPARE(DateUtils::timeIntervalToMonths(seconds), months);
        QCOMPARE(DateUtils::timeIntervalToDays(seconds), days);
    }

    void test_convertSeconds_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QList<qint64>>("hms");
        QTest::addColumn<QList<qint64>>("dhm");
        QTest::addColumn<QList<qint64>>("ymd");
        const qint64 day = 86400;
        // clang-format off
        QTest::newRow("zero") << qint64(0) << QList<qint64>{0, 0, 0} << QList<qint64>{0, 0, 0} << QList<qint64>{0, 0, 0};
        // 3661 = 3600 + 60 + 1. The form with days, hours and minutes drops the last second.
        QTest::newRow("1 h 1 min 1 s") << qint64(3661) << QList<qint64>{1, 1, 1} << QList<qint64>{0, 1, 1} << QList<qint64>{0, 0, 0};
        // The first form has no days, so they go into the hours: 2 * 24 + 5 = 53.
        QTest::newRow("hours not wrapped")
            << 2 * day + 5 * 3600 + 7 * 60 + 9 << QList<qint64>{53, 7, 9} << QList<qint64>{2, 5, 7} << QList<qint64>{0, 0, 2};
        // The second form shows only the days left after whole 30-day months: 31 gives 1. The
        // month itself appears only in the third form.
        QTest::newRow("days never reach 30")
            << 31 * day + 60 << QList<qint64>{744, 1, 0} << QList<qint64>{1, 0, 1} << QList<qint64>{0, 1, 1};
        // 400 - 360 leaves 40 days, which is one month and 10 days. In the second form 400 modulo
        // 30 also gives 10.
        QTest::newRow("400 days") << 400 * day << QList<qint64>{9600, 0, 0} << QList<qint64>{10, 0, 0} << QList<qint64>{1, 1, 10};
        // clang-format on
    }

    void test_convertSeconds() {
        QFETCH(qint64, seconds);
        QFETCH(QList<qint64>, hms);
        QFETCH(QList<qint64>, dhm);
        QFETCH(QList<qint64>, ymd);
        // No expected value is negative, so an output the first call failed to write would show up
        // as -1.
        QList<qint64> out{-1, -1, -1};
        DateUtils::convertSecondsToHoursMinutesSeconds(seconds, &out[0], &out[1], &out[2]);
        QCOMPARE(out, hms);
        DateUtils::convertSecondsToDaysHoursMinutes(seconds, &out[0], &out[1], &out[2]);
        QCOMPARE(out, dhm);
        DateUtils::timeIntervalToYearsMonthsDays(double(seconds), &out[0], &out[1], &out[2]);
        QCOMPARE(out, ymd);
    }
};

QTEST_GUILESS_MAIN(TestDateUtils)
#include "tst_DateUtils.moc"
