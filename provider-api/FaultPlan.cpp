/*
 * Parses fault descriptions, keeps them per operation and spoils answer bodies accordingly. Faults
 * come in as command-style specs through addFaultSpec(), which merges them into a map, or as JSON
 * through faultFromJson(), which starts from a clean Fault; both share the same operation, range
 * and body checks. FaultPlan guards its map with a mutex and hands out copies. applyBodyFault()
 * deals with the body alone; status, delay and drop are left to its caller.
 */
#include "FaultPlan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const int maxDelayMs = 600000;

// Sets only the body fields, and on failure leaves the fault as it was. The "raw:" prefix is
// tested first because free text follows it: "raw:{}" yields the two bytes {}.
bool parseBodyKind(const QString& op, const QString& kind, Fault& fault, QString& error) {
    static const std::map<QString, BodyFault> kinds = {
        {QStringLiteral("malformed"), BodyFault::Malformed},
        {QStringLiteral("array"), BodyFault::Array},
        {QStringLiteral("string"), BodyFault::String},
        {QStringLiteral("empty"), BodyFault::Empty},
        {QStringLiteral("missing-keys"), BodyFault::MissingKeys},
        {QStringLiteral("wrong-types"), BodyFault::WrongTypes},
    };
    if (kind.startsWith(QLatin1String("raw:"))) {
        fault.body = BodyFault::Raw;
        fault.rawBody = kind.mid(4).toUtf8();
        return true;
    }
    const auto it = kinds.find(kind);
    if (it == kinds.end()) {
        error = QStringLiteral("unknown body fault: %1").arg(kind);
        return false;
    }
    // Malformed and empty work on plain bytes and so suit text answers too. The other kinds
    // rebuild JSON, so "latest" with "array" is refused.
    const bool anyAnswer = it->second == BodyFault::Malformed || it->second == BodyFault::Empty;
    if (!anyAnswer && !isJsonOperation(op)) {
        error = QStringLiteral("body=%1 is for JSON answers only; %2 answers text").arg(kind, op);
        return false;
    }
    fault.body = it->second;
    // Specs are merged, so the text of an earlier raw fault may still be here.
    fault.rawBody.clear();
    return true;
}

// Writes the result only on success, so a refused number leaves the old setting in place. Empty
// text is not a number and fails as well.
bool parseNumber(const QString& text, int low, int high, int& out) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool checkOperation(const QString& op, QString& error) {
    if (faultOperations().contains(op))
        return true;
    error = QStringLiteral("unknown operation: %1 (one of: %2)")
                .arg(op, faultOperations().join(QLatin1Char(' ')));
    return false;
}

// Picks a type that differs from the given one: text and null become a number, numbers and
// booleans an object, arrays and objects a text.
QJsonValue wrongTyped(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::String:
    case QJsonValue::Null:
        return 7;
    case QJsonValue::Double:
    case QJsonValue::Bool:
        return QJsonObject{};
    default:
        return QStringLiteral("wrong");
    }
}

// Spoils an object, or each object directly inside an array; other array elements are copied
// unchanged. For [{"id":1,"name":"x"}] the result is [{}] with MissingKeys and
// [{"id":{},"name":7}] with WrongTypes. Nested objects are not entered, since wrongTyped()
// replaces them whole.
QJsonValue spoilObjects(const QJsonValue& value, BodyFault kind) {
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& element : value.toArray())
            out.append(element.isObject() ? spoilObjects(element, kind) : element);
        return out;
    }
    if (!value.isObject())
        return value;
    if (kind == BodyFault::MissingKeys)
        return QJsonObject{};
    QJsonObject out = value.toObject();
    for (auto it = out.begin(); it != out.end(); ++it)
        it.value() = wrongTyped(it.value());
    return out;
}

// A QJsonDocument holds an array or an object at its top; any other value would come out as {}.
QByteArray compact(const QJsonValue& value) {
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

} // namespace

const QStringList& faultOperations() {
    static const QStringList ops = {
        QStringLiteral("labelsettings"), QStringLiteral("create"),
        QStringLiteral("installstats"),  QStringLiteral("iptocountry"),
        QStringLiteral("serverlist"),    QStringLiteral("serverovpn"),
        QStringLiteral("latest"),        QStringLiteral("package"),
        QStringLiteral("signature"),     QStringLiteral("probe"),
    };
    return ops;
}

// Lists the text operations, so an unknown name counts as JSON; the parsers here run
// checkOperation() before they rely on this.
bool isJsonOperation(const QString& op) {
    return op != QLatin1String("latest") && op != QLatin1String("package") &&
           op != QLatin1String("signature") && op != QLatin1String("probe");
}

// Splits at the first colon and then at the first '=' after it, so the value may contain both. The
// spec create:body=raw:{"a":1} gives the operation create, the kind body and the value
// raw:{"a":1}.
bool addFaultSpec(FaultMap& faults, const QString& spec, QString& error) {
    const int colon = spec.indexOf(QLatin1Char(':'));
    if (colon <= 0) {
        error = QStringLiteral("expected OP:KIND[=VALUE]");
        return false;
    }
    const QString op = spec.left(colon);
    if (!checkOperation(op, error))
        return false;
    const QString kindText = spec.mid(colon + 1);
    const int equals = kindText.indexOf(QLatin1Char('='));
    const QString kind = equals < 0 ? kindText : kindText.left(equals);
    const QString value = equals < 0 ? QString() : kindText.mid(equals + 1);
    // Works on a copy, so a bad value cannot damage earlier specs. The lookup itself inserts an
    // empty entry for a new operation, which the failure path below erases again.
    Fault fault = faults[op];
    bool ok = true;
    // "drop" takes no value; "drop=1" ends up as an unknown kind.
    if (kind == QLatin1String("drop") && equals < 0) {
        fault.drop = true;
    } else if (kind == QLatin1String("status")) {
        ok = parseNumber(value, 200, 599, fault.status);
        if (!ok)
            error = QStringLiteral("status must be a number from 200 to 599");
    } else if (kind == QLatin1String("delay")) {
        ok = parseNumber(value, 0, maxDelayMs, fault.delayMs);
        if (!ok)
            error = QStringLiteral("delay must be milliseconds from 0 to %1").arg(maxDelayMs);
    } else if (kind == QLatin1String("body") && equals >= 0) {
        ok = parseBodyKind(op, value, fault, error);
    } else {
        ok = false;
        error = QStringLiteral("unknown fault kind: %1 (status=N, body=KIND, delay=MS, drop)")
                    .arg(kindText);
    }
    if (ok)
        faults[op] = fault;
    else if (faults[op].isNone())
        faults.erase(op);
    return ok;
}

// Unlike addFaultSpec() this does not merge. The outputs may be partly filled when it fails, so
// use them only after true. Without an "op" key the caller's op stays and is what gets checked.
bool faultFromJson(const QByteArray& json, QString& op, Fault& fault, QString& error) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) {
        error = QStringLiteral("expected a JSON object");
        return false;
    }
    const QJsonObject object = doc.object();
    fault = Fault{};
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("op") && value.isString()) {
            op = value.toString();
        } else if (key == QLatin1String("status") && value.isDouble()) {
            // Going through text refuses fractions such as 503.5, which toInt() does not accept.
            if (!parseNumber(QString::number(value.toDouble()), 200, 599, fault.status)) {
                error = QStringLiteral("status must be a number from 200 to 599");
                return false;
            }
        } else if (key == QLatin1String("delayMs") && value.isDouble()) {
            // QString::number() prints six significant digits by default, just enough for 600000.
            // A limit of 1000000 would be printed as 1e+06 and refused.
            if (!parseNumber(QString::number(value.toDouble()), 0, maxDelayMs, fault.delayMs)) {
                error = QStringLiteral("delayMs must be from 0 to %1").arg(maxDelayMs);
                return false;
            }
        } else if (key == QLatin1String("drop") && value.isBool()) {
            fault.drop = value.toBool();
        } else if (key == QLatin1String("body") && value.isString()) {
            // Checked below, once the operation is known.
        } else {
            error = QStringLiteral("unexpected key or type: %1").arg(key);
            return false;
        }
    }
    if (!checkOperation(op, error))
        return false;
    // The body check needs the operation, and QJsonObject iterates in key order, so "body" is met
    // before "op" in the loop.
    if (object.contains(QLatin1String("body")))
        return parseBodyKind(op, object.value(QLatin1String("body")).toString(), fault, error);
    return true;
}

QByteArray applyBodyFault(const Fault& fault, const QByteArray& normalBody, bool json) {
    switch (fault.body) {
    case BodyFault::None:
        return normalBody;
    case BodyFault::Raw:
        return fault.rawBody;
    case BodyFault::Empty:
        return QByteArray();
    case BodyFault::Malformed:
        // Half of {"ok":true}, 11 bytes, is the 5 bytes {"ok", which no longer parse.
        if (json)
            return normalBody.left(normalBody.size() / 2);
        // An empty text has no first byte to flip, so one byte is made up to keep the result
        // different.
        if (normalBody.isEmpty())
            return QByteArray(1, '\xff');
        // Inverting all bits always changes the byte and keeps the length: 0x61 becomes 0x9e.
        return QByteArray(normalBody).replace(0, 1, QByteArray(1, char(normalBody.at(0) ^ 0xff)));
    default:
        break;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(normalBody);
    // A normal body that does not parse counts as an empty object from here on.
    const QJsonValue value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    switch (fault.body) {
    case BodyFault::Array:
        // An object is wrapped, {"a":1} to [{"a":1}]; an answer that is already an array is
        // emptied instead.
        return value.isArray() ? QByteArray("[]") : compact(QJsonArray{value});
    case BodyFault::String: {
        // Qt does the escaping while the text sits in a one-element array; cutting off the two
        // brackets then leaves the bare JSON string.
        const QJsonArray wrapped{QString::fromUtf8(normalBody)};
        const QByteArray text = compact(wrapped);
        return text.mid(1, text.size() - 2);
    }
    case BodyFault::MissingKeys:
    case BodyFault::WrongTypes:
        return compact(spoilObjects(value, fault.body));
    default:
        return normalBody;
    }
}

FaultPlan::FaultPlan(FaultMap initial)
    : faults_(std::move(initial)) {}

// Returns a copy, which stays valid when another thread changes or clears the plan after the lock
// is released.
Fault FaultPlan::faultFor(const QString& op) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = faults_.find(op);
    return it == faults_.end() ? Fault{} : it->second;
}

// Replaces the operation's whole fault; nothing of the former one is kept.
void FaultPlan::set(const QString& op, const Fault& fault) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_[op] = fault;
}

void FaultPlan::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
}

void FaultPlan::clear(const QString& op) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.erase(op);
}
