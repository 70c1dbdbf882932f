/*
 * Turns VPN countries into maps and bytes and back, along two paths with different rules. Server
 * maps go through initWithDictionary, which converts loosely by way of integerValue and boolValue.
 * Stored bytes go through unarchiveCountries, which checks claimed counts and lengths against the
 * bytes left before it reads on, and then through initWithCoder, which takes exact types only.
 * encodeWithCoder and initWithCoder must agree on keys and types, and the two archive functions on
 * field order and stream version, or stored values are lost.
 */
#include "ZRVPNCountry.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <cmath>
#include <limits>

namespace {

const char kArchiveTag[] = "ZRVPNCountry";
const qint32 kArchiveVersion = 1;
// The fewest bytes of one country (an entry count) and of one entry (a key
// length, a value type and its null flag) in an archive.
constexpr qint64 kMinCountryBytes = 4;
constexpr qint64 kMinEntryBytes = 4 + 4 + 1;

bool isNumberType(int type) {
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The bounds come before the cast because casting a double outside the 64-bit range is undefined.
// As a double the upper constant is rounded to 2^63, so >= also catches the first value that does
// not fit. 2.9 gives 2, -2.9 gives -2 and NaN gives 0.
qint64 integerFromDouble(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 9223372036854775807.0) {
        return std::numeric_limits<qint64>::max();
    }
    if (value <= -9223372036854775808.0) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(value); // cut toward zero
}

// The number written by the leading decimal digits after blanks and a sign.
qint64 integerFromText(const QString& text) {
    // The first character that is no digit ends the number, and no digits give 0: " -42abc" gives
    // -42, "12.9" gives 12.
    int i = 0;
    while (i < text.size() && text.at(i).isSpace()) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 result = 0;
    const qint64 limit = std::numeric_limits<qint64>::max();
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9');
         ++i) {
        const int digit = text.at(i).unicode() - '0';
        // Tests for overflow before multiplying. With 922337203685477580 read so far, a 7 passes,
        // as (limit - 7) / 10 is that same number, but for an 8 the quotient is one less and the
        // limit on the sign's side is returned.
        if (result > (limit - digit) / 10) {
            return negative ? std::numeric_limits<qint64>::min() : limit;
        }
        result = result * 10 + digit;
    }
    return negative ? -result : result;
}

// Only the first character that is no blank decides: "yes", "True" and "10" are true; "no", "0",
// "01", "-1" and an empty text are false.
bool boolFromText(const QString& text) {
    for (const QChar c : text) {
        if (c.isSpace()) {
            continue;
        }
        const char ch = c.toLatin1();
        return ch == 'Y' || ch == 'y' || ch == 'T' || ch == 't' || (ch >= '1' && ch <= '9');
    }
    return false;
}

qint64 bytesLeft(const QDataStream& in) {
    return in.device()->bytesAvailable();
}

// The value types whose reading takes only the bytes present: numbers, flags,
// texts and bytes (read in bounded steps). A list or a map would reserve
// whatever count a damaged archive claims, so an archive holding one is
// refused; the archives we write hold only 64-bit integers, flags and texts.
bool isPlainArchiveType(quint32 type) {
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return true;
    default:
        return false;
    }
}

// Whether the length of a text or bytes `offset` bytes ahead (null: all ones)
// fits into what is left after it.
bool lengthFits(const QDataStream& in, int offset) {
    // peek leaves the bytes in the stream, so the read that follows starts at the same place.
    const QByteArray head = in.device()->peek(offset + 4);
    if (head.size() < offset + 4) {
        return false;
    }
    const quint32 length = qFromBigEndian<quint32>(head.constData() + offset);
    // For a text value (offset 5) of 10 bytes, 19 bytes must be left: 10 <= 19 - 5 - 4. A null
    // text has no bytes after its length.
    return length == 0xffffffffu || length <= bytesLeft(in) - offset - 4;
}

// The type is looked at before the stream operator runs, because QVariant's reader would load
// whatever type the data names.
bool readArchiveValue(QDataStream& in, QVariant* value) {
    const QByteArray type = in.device()->peek(4);
    if (type.size() < 4) {
        return false;
    }
    const quint32 typeId = qFromBigEndian<quint32>(type.constData());
    const bool sized = typeId == QMetaType::QString || typeId == QMetaType::QByteArray;
    // After the type: a null flag, then a text's or bytes' length.
    if (!isPlainArchiveType(typeId) || (sized && !lengthFits(in, 4 + 1))) {
        return false;
    }
    in >> *value;
    return in.status() == QDataStream::Ok;
}

// One country's keyed archive, read like QDataStream reads a QVariantMap.
bool readArchiveEntries(QDataStream& in, QVariantMap* archive) {
    quint32 count = 0;
    in >> count;
    // With 20 bytes left, at most 2 entries of 9 bytes are believed.
    if (in.status() != QDataStream::Ok || count > bytesLeft(in) / kMinEntryBytes) {
        return false;
    }
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        QVariant value;
        if (!lengthFits(in, 0)) {
            return false;
        }
        in >> key;
        if (in.status() != QDataStream::Ok || !readArchiveValue(in, &value)) {
            return false;
        }
        archive->insert(key, value);
    }
    return true;
}

// A value that is not a string gives a null text, as a missing key does; a number is not turned
// into text.
QString textValue(const QVariantMap& dictionary, const QString& key) {
    const QVariant value = dictionary.value(key);
    return value.userType() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

// *present tells whether the type can be converted, not whether a text made sense: "abc" gives 0
// and present, a null or a list gives 0 and not present.
qint64 ZRVPNCountry::integerValue(const QVariant& value, bool* present) {
    const int type = value.userType();
    bool found = true;
    qint64 result = 0;
    if (type == QMetaType::Bool) {
        result = value.toBool() ? 1 : 0;
    } else if (type == QMetaType::Double || type == QMetaType::Float) {
        // Must come before isNumberType, which accepts doubles too: toLongLong would round 2.7 to
        // 3, while this cuts it to 2.
        result = integerFromDouble(value.toDouble());
    } else if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
        const quint64 u = value.toULongLong();
        result = u > quint64(std::numeric_limits<qint64>::max())
                     ? std::numeric_limits<qint64>::max()
                     : qint64(u);
    } else if (isNumberType(type)) {
        result = value.toLongLong();
    } else if (type == QMetaType::QString) {
        result = integerFromText(value.toString());
    } else {
        found = false;
    }
    if (present) {
        *present = found;
    }
    return result;
}

bool ZRVPNCountry::boolValue(const QVariant& value, bool* present) {
    const int type = value.userType();
    bool found = true;
    bool result = false;
    if (type == QMetaType::Bool) {
        result = value.toBool();
    } else if (type == QMetaType::Double || type == QMetaType::Float) {
        // Compared as a double: 0.4 is true here but would be 0 as an integer.
        result = value.toDouble() != 0.0;
    } else if (isNumberType(type)) {
        result = value.toLongLong() != 0;
    } else if (type == QMetaType::QString) {
        result = boolFromText(value.toString());
    } else {
        found = false;
    }
    if (present) {
        *present = found;
    }
    return result;
}

ZRVPNCountryPtr ZRVPNCountry::initWithDictionary(const QVariantMap& dictionary) {
    auto country = ZRVPNCountryPtr::create();
    // Skipping a zero changes nothing, as the new object's numbers start at 0; missing and
    // unconvertible values end here too.
    auto nonZero = [&dictionary](const QString& key, auto setter) {
        const qint64 value = integerValue(dictionary.value(key));
        if (value != 0) {
            setter(value);
        }
    };
    nonZero(QStringLiteral("id"), [&](qint64 v) { country->setCountryId(v); });
    nonZero(QStringLiteral("countryNumeric"), [&](qint64 v) { country->setCountryNumeric(v); });
    country->setContinent(textValue(dictionary, QStringLiteral("continent")));
    country->setCountryIso(textValue(dictionary, QStringLiteral("countryIso")));
    country->setCountryName(textValue(dictionary, QStringLiteral("countryName")));
    nonZero(QStringLiteral("dateCreated"), [&](qint64 v) { country->setDateCreated(v); });
    nonZero(QStringLiteral("dateModified"), [&](qint64 v) { country->setDateModified(v); });
    country->setEnabled(boolValue(dictionary.value(QStringLiteral("enabled"))));
    country->setIsDefault(boolValue(dictionary.value(QStringLiteral("isDefault"))));
    country->setServerAddress(textValue(dictionary, QStringLiteral("serverAddress")));
    return country;
}

// The two dates and the ovpn text are not encoded, so a decoded country has their initial values,
// 0 and null.
QVariantMap ZRVPNCountry::encodeWithCoder() const {
    QVariantMap archive;
    // Stored as LongLong, the one type the decoder's integer lambda accepts; a plain int would
    // decode as 0.
    archive.insert(QStringLiteral("countryId"), QVariant::fromValue<qint64>(m_countryId));
    archive.insert(QStringLiteral("countryNumeric"), QVariant::fromValue<qint64>(m_countryNumeric));
    // A nil text is not encoded, so it decodes as nil again.
    auto text = [&archive](const QString& key, const QString& value) {
        if (!value.isNull()) {
            archive.insert(key, value);
        }
    };
    text(QStringLiteral("countryIso"), m_countryIso);
    text(QStringLiteral("countryName"), m_countryName);
    archive.insert(QStringLiteral("enabled"), m_enabled);
    archive.insert(QStringLiteral("isDefault"), m_isDefault);
    text(QStringLiteral("serverAddress"), m_serverAddress);
    archive.insert(QStringLiteral("clusterFavourited"), m_clusterFavourited);
    archive.insert(QStringLiteral("clusterSelected"), m_clusterSelected);
    text(QStringLiteral("continent"), m_continent);
    return archive;
}

ZRVPNCountryPtr ZRVPNCountry::initWithCoder(const QVariantMap& archive) {
    auto country = ZRVPNCountryPtr::create();
    auto integer = [&archive](const QString& key) {
        const QVariant value = archive.value(key);
        return value.userType() == QMetaType::LongLong ? value.toLongLong() : 0;
    };
    auto flag = [&archive](const QString& key) {
        const QVariant value = archive.value(key);
        // Unlike in boolValue, a number or a text is no flag here: a stored 1 decodes as false.
        return value.userType() == QMetaType::Bool && value.toBool();
    };
    country->setCountryId(integer(QStringLiteral("countryId")));
    country->setCountryNumeric(integer(QStringLiteral("countryNumeric")));
    country->setCountryIso(textValue(archive, QStringLiteral("countryIso")));
    country->setCountryName(textValue(archive, QStringLiteral("countryName")));
    country->setEnabled(flag(QStringLiteral("enabled")));
    country->setIsDefault(flag(QStringLiteral("isDefault")));
    country->setServerAddress(textValue(archive, QStringLiteral("serverAddress")));
    country->setClusterFavourited(flag(QStringLiteral("clusterFavourited")));
    country->setClusterSelected(flag(QStringLiteral("clusterSelected")));
    country->setContinent(textValue(archive, QStringLiteral("continent")));
    return country;
}

QByteArray ZRVPNCountry::archivedDataWithCountries(const ZRVPNCountryList& countries) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // The same fixed version as in unarchiveCountries, so the bytes do not change with the Qt in
    // use.
    out.setVersion(QDataStream::Qt_5_15);
    out << QByteArray(kArchiveTag) << kArchiveVersion << qint32(countries.size());
    for (const ZRVPNCountryPtr& country : countries) {
        // A null pointer is written as an empty map, 4 bytes with entry count 0, and comes back as
        // a country with initial values, so the list keeps its length and order.
        out << (country ? country->encodeWithCoder() : QVariantMap());
    }
    return data;
}

bool ZRVPNCountry::unarchiveCountries(const QByteArray& data, ZRVPNCountryList* countries) {
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_5_15);
    // A damaged archive in the store is refused: no count or length is
    // believed beyond the bytes that are there.
    if (!lengthFits(in, 0)) {
        return false;
    }
    QByteArray tag;
    qint32 version = 0;
    qint32 count = 0;
    in >> tag >> version >> count;
    // With 8 bytes left a count of 3 is refused, because even an empty country takes 4.
    if (in.status() != QDataStream::Ok || tag != kArchiveTag || version != kArchiveVersion ||
        count < 0 || count > bytesLeft(in) / kMinCountryBytes) {
        return false;
    }
    // Collected apart, so the caller's list stays unchanged when a later country turns out to be
    // damaged.
    ZRVPNCountryList result;
    for (qint32 i = 0; i < count; ++i) {
        QVariantMap archive;
        if (!readArchiveEntries(in, &archive)) {
            return false;
        }
        result.append(initWithCoder(archive));
    }
    if (countries) {
        *countries = result;
    }
    return true;
}
