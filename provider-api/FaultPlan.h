#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <mutex>

// How an answer's body is spoiled by a fault.
enum class BodyFault {
    None,
    Malformed,   // JSON cut in half; for text answers the first byte flipped
    Array,       // an array where an object is expected ([] for the server list)
    String,      // the answer as one JSON string (a fragment)
    Empty,       // no body at all
    MissingKeys, // every object emptied
    WrongTypes,  // every value of every object given a type the client cannot take
    Raw,         // the given text instead of the answer
};

// One operation's fault: any mix of a status, a spoiled body, a delay and a
// dropped connection.
struct Fault {
    int status = 0; // 0: the normal status
    BodyFault body = BodyFault::None;
    QByteArray rawBody;
    int delayMs = 0;
    bool drop = false;

    bool isNone() const { return status == 0 && body == BodyFault::None && delayMs == 0 && !drop; }
};

using FaultMap = std::map<QString, Fault>;

// The operations that take faults.
const QStringList& faultOperations();
// True for the operations whose answer is JSON.
bool isJsonOperation(const QString& op);

// Adds "OP:KIND[=VALUE]" to the map, merged with what the operation already has.
bool addFaultSpec(FaultMap& faults, const QString& spec, QString& error);
// Reads {"op", "status", "body", "delayMs", "drop"}.
bool faultFromJson(const QByteArray& json, QString& op, Fault& fault, QString& error);
// The body that the fault makes of the normal body.
QByteArray applyBodyFault(const Fault& fault, const QByteArray& normalBody, bool json);

// The faults in force, shared by the server's worker threads.
class FaultPlan {
public:
    explicit FaultPlan(FaultMap initial = {});

    Fault faultFor(const QString& op) const;
    void set(const QString& op, const Fault& fault);
    void clear();
    void clear(const QString& op);

private:
    mutable std::mutex mutex_;
    FaultMap faults_;
};
