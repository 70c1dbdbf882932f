/*
 * Turns a JSON list of countries into checked records, or supplies a fixed demo list, and writes
 * the records back out as the server-list answer. Small readers fetch one key each: a missing key
 * keeps the caller's default, a wrong type fails with a message. readCountry chains them and then
 * checks what must not be left at its default, and fromJson adds the checks across countries. The
 * caller's data is replaced only when the entire list has passed.
 */
#include "ProviderData.h"

#include <QJsonDocument>

#include <cmath>
#include <set>

namespace {

// Used for the demo countries and for loaded ones that give no dates; being fixed, it keeps the
// answers the same from run to run.
const qint64 demoDate = 1700000000;

// A missing key is a success that leaves out untouched, so callers set the default first. An
// explicit null is not missing: it fails the type check.
bool readInteger(const QJsonObject& object, const char* key, qint64& out, QString& error) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return true;
    const double number = value.toDouble(NAN);
    // JSON numbers arrive as doubles. The floor test refuses 1.5, and the limit of 9.0e15 lies
    // just under 2^53 (9007199254740992), so every accepted integer is held exactly and the cast
    // below cannot overflow.
    if (!value.isDouble() || std::floor(number) != number || std::fabs(number) > 9.0e15) {
        error = QStringLiteral("\"%1\" must be an integer").arg(QLatin1String(key));
        return false;
    }
    out = qint64(number);
    return true;
}

bool readText(const QJsonObject& object, const char* key, QString& out, QString& error) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return true;
    if (!value.isString()) {
        error = QStringLiteral("\"%1\" must be a text").arg(QLatin1String(key));
        return false;
    }
    out = value.toString();
    return true;
}

bool readFlag(const QJsonObject& object, const char* key, bool& out, QString& error) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return true;
    if (!value.isBool()) {
        error = QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key));
        return false;
    }
    out = value.toBool();
    return true;
}

// Host names and addresses only: the value ends up in a "remote" line.
bool isPlainHost(const QString& host) {
    // An empty host is refused here, which is also how a missing "host" key is caught. 253
    // characters is the longest DNS name in text form.
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (const QChar c : host) {
        // isLetterOrNumber accepts letters of other scripts, so the test below 128 narrows it to
        // ASCII. The colon admits IPv6 addresses. Spaces and line breaks are refused, so a host
        // cannot add words or lines to the client configuration.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') &&
            c != QLatin1Char('-') && c != QLatin1Char(':'))
            return false;
    }
    return true;
}

// Unlike the optional keys, "endpoint" must be present: an undefined value is not an object and
// fails at once.
bool readEndpoint(const QJsonObject& object, ProviderCountry& country, QString& error) {
    const QJsonValue value = object.value(QLatin1String("endpoint"));
    if (!value.isObject()) {
        error = QStringLiteral("\"endpoint\" must be an object with host, port and proto");
        return false;
    }
    const QJsonObject endpoint = value.toObject();
    // Zero lies outside the accepted range, so a missing "port" fails the range check below,
    // whereas a missing "proto" quietly means udp.
    qint64 port = 0;
    country.proto = QStringLiteral("udp");
    if (!readText(endpoint, "host", country.host, error) ||
        !readInteger(endpoint, "port", port, error) ||
        !readText(endpoint, "proto", country.proto, error))
        return false;
    if (!isPlainHost(country.host)) {
        error = QStringLiteral("endpoint host must be a host name or address");
        return false;
    }
    if (port < 1 || port > 65535) {
        error = QStringLiteral("endpoint port must be from 1 to 65535");
        return false;
    }
    // The range check has to come first: it is what makes narrowing from 64 bits lossless.
    country.port = int(port);
    if (country.proto != QLatin1String("udp") && country.proto != QLatin1String("tcp")) {
        error = QStringLiteral("endpoint proto must be udp or tcp");
        return false;
    }
    return true;
}

bool readCountry(const QJsonObject& object, ProviderCountry& country, QString& error) {
    // Defaults go in before the readers run, since a reader leaves its field alone when the key is
    // missing. The chain stops at the first failure, so error describes that one.
    country.dateCreated = demoDate;
    country.dateModified = demoDate;
    if (!readInteger(object, "id", country.id, error) ||
        !readInteger(object, "countryNumeric", country.countryNumeric, error) ||
        !readText(object, "continent", country.continent, error) ||
        !readText(object, "countryIso", country.countryIso, error) ||
        !readText(object, "countryName", country.countryName, error) ||
        !readInteger(object, "dateCreated", country.dateCreated, error) ||
        !readInteger(object, "dateModified", country.dateModified, error) ||
        !readFlag(object, "enabled", country.enabled, error) ||
        !readFlag(object, "isDefault", country.isDefault, error) ||
        !readText(object, "serverAddress", country.serverAddress, error) ||
        !readEndpoint(object, country, error))
        return false;
    // Zero is also the field's initial value, so this catches both a missing id and an explicit 0.
    if (country.id == 0) {
        error = QStringLiteral("\"id\" must be a non-zero integer");
        return false;
    }
    if (country.countryName.isEmpty()) {
        error = QStringLiteral("\"countryName\" must be a non-empty text");
        return false;
    }
    // Must follow readEndpoint, which fills host. An entry without "serverAddress" then lists the
    // same address that its configuration connects to.
    if (country.serverAddress.isEmpty())
        country.serverAddress = country.host;
    return true;
}

ProviderCountry demoCountry(qint64 id, qint64 numeric, const char* continent, const char* iso,
                            const char* name, int port, const char* proto, bool isDefault) {
    ProviderCountry c;
    c.id = id;
    c.countryNumeric = numeric;
    c.continent = QLatin1String(continent);
    c.countryIso = QLatin1String(iso);
    c.countryName = QLatin1String(name);
    c.dateCreated = demoDate;
    c.dateModified = demoDate;
    c.enabled = true;
    c.isDefault = isDefault;
    c.host = QStringLiteral("127.0.0.1");
    c.serverAddress = c.host;
    c.port = port;
    c.proto = QLatin1String(proto);
    return c;
}

} // namespace

ProviderData ProviderData::demo() {
    ProviderData data;
    // Ids are distinct and one entry is the default. Each country has its own port, 1194 to 1199,
    // because all of them share one loopback address.
    data.countries_ = {
        demoCountry(1, 276, "Europe", "DE", "Germany", 1194, "udp", true),
        demoCountry(2, 840, "North America", "US", "United States", 1195, "udp", false),
        demoCountry(3, 392, "Asia", "JP", "Japan", 1196, "tcp", false),
        demoCountry(4, 76, "South America", "BR", "Brazil", 1197, "udp", false),
        demoCountry(5, 804, "Europe", "UA", "Ukraine", 1198, "tcp", false),
        demoCountry(6, 36, "Australia", "AU", "Australia", 1199, "udp", false),
    };
    return data;
}

// Accepts a bare array or an object whose "countries" is an array. On failure data is left as it
// was and error is set.
bool ProviderData::fromJson(const QByteArray& json, ProviderData& data, QString& error) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    QJsonArray list;
    if (doc.isArray()) {
        list = doc.array();
    } else if (doc.isObject() && doc.object().value(QLatin1String("countries")).isArray()) {
        list = doc.object().value(QLatin1String("countries")).toArray();
    } else {
        // A null document means that parsing failed, so the parser's own message is given;
        // otherwise the JSON was valid but had the wrong shape.
        error = doc.isNull() ? QStringLiteral("not JSON: %1").arg(parseError.errorString())
                             : QStringLiteral("expected an array of countries");
        return false;
    }
    ProviderData loaded;
    std::set<qint64> ids;
    for (int i = 0; i < list.size(); ++i) {
        // A fresh record for each entry keeps values of the previous country from leaking into
        // keys that this one omits. The id is inserted only after readCountry succeeds; an insert
        // that adds nothing reveals a duplicate.
        ProviderCountry country;
        QString countryError;
        if (!list.at(i).isObject()) {
            countryError = QStringLiteral("not an object");
        } else if (readCountry(list.at(i).toObject(), country, countryError) &&
                   !ids.insert(country.id).second) {
            countryError = QStringLiteral("id %1 is used twice").arg(country.id);
        }
        if (!countryError.isEmpty()) {
            // Positions are counted from 1 in messages, so a fault in list.at(0) is reported as
            // "country 1".
            error = QStringLiteral("country %1: %2").arg(i + 1).arg(countryError);
            return false;
        }
        loaded.countries_.append(country);
    }
    if (loaded.countries_.isEmpty()) {
        error = QStringLiteral("no countries");
        return false;
    }
    data = loaded;
    return true;
}

// The pointer leads into countries_, so it holds only while this object lives and its list is
// unchanged. An unknown id gives null, which callers must check.
const ProviderCountry* ProviderData::find(qint64 id) const {
    for (const ProviderCountry& country : countries_) {
        if (country.id == id)
            return &country;
    }
    return nullptr;
}

// Leaves out host, port and proto, which reach the client through the per-country configuration
// instead. The casts to double lose nothing for loaded integers, because readInteger limits their
// size.
QJsonObject ProviderData::countryJson(const ProviderCountry& c) {
    return QJsonObject{
        {QStringLiteral("id"), double(c.id)},
        {QStringLiteral("countryNumeric"), double(c.countryNumeric)},
        {QStringLiteral("continent"), c.continent},
        {QStringLiteral("countryIso"), c.countryIso},
        {QStringLiteral("countryName"), c.countryName},
        {QStringLiteral("dateCreated"), double(c.dateCreated)},
        {QStringLiteral("dateModified"), double(c.dateModified)},
        {QStringLiteral("enabled"), c.enabled},
        {QStringLiteral("isDefault"), c.isDefault},
        {QStringLiteral("serverAddress"), c.serverAddress},
    };
}

// Keeps the order of the source list and includes disabled countries too; their "enabled" flag
// tells the client.
QJsonArray ProviderData::serverListJson() const {
    QJsonArray list;
    for (const ProviderCountry& country : countries_)
        list.append(countryJson(country));
    return list;
}
