// Fault specs from the command line and the control endpoint, and what each
// body fault makes of an answer.
#include "FaultPlan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

Q_DECLARE_METATYPE(BodyFault)

class FaultPlanTest : public QObject {
    Q_OBJECT

private slots:
    void test_addFaultSpec_data();
    void test_addFaultSpec();
    void test_specsOfOneOperationMerge();
    void test_faultFromJson_data();
    void test_faultFromJson();
    void test_applyBodyFault_data();
    void test_applyBodyFault();
    void test_planSetAndClear();
};

void FaultPlanTest::test_addFaultSpec_data() {
    QTest::addColumn<QString>("spec");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");
    QTest::addColumn<BodyFault>("body");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("drop");

    QTest::newRow("status") << "create:status=500" << true << 500 << BodyFault::None << 0 << false;
    QTest::newRow("delay") << "serverlist:delay=250" << true << 0 << BodyFault::None << 250
                           << false;
    QTest::newRow("drop") << "probe:drop" << true << 0 << BodyFault::None << 0 << true;
    QTest::newRow("malformed") << "labelsettings:body=malformed" << true << 0
                               << BodyFault::Malformed << 0 << false;
    QTest::newRow("array") << "serverlist:body=array" << true << 0 << BodyFault::Array << 0
                           << false;
    QTest::newRow("string") << "create:body=string" << true << 0 << BodyFault::String << 0 << false;
    QTest::newRow("empty text answer")
        << "latest:body=empty" << true << 0 << BodyFault::Empty << 0 << false;
    QTest::newRow("missing keys") << "serverovpn:body=missing-keys" << true << 0
                                  << BodyFault::MissingKeys << 0 << false;
    QTest::newRow("wrong types") << "iptocountry:body=wrong-types" << true << 0
                                 << BodyFault::WrongTypes << 0 << false;
    QTest::newRow("raw with colons")
        << "latest:body=raw:a:b=c" << true << 0 << BodyFault::Raw << 0 << false;
    QTest::newRow("no operation") << ":drop" << false << 0 << BodyFault::None << 0 << false;
    QTest::newRow("no colon") << "drop" << false << 0 << BodyFault::None << 0 << false;
    QTest::newRow("unknown operation")
        << "login:drop" << false << 0 << BodyFault::None << 0 << false;
    QTest::newRow("status too low")
        << "create:status=199" << false << 0 << BodyFault::None << 0 << false;
    QTest::newRow("status not a number")
        << "create:status=5xx" << false << 0 << BodyFault::None << 0 << false;
    QTest::newRow("negative delay")
        << "create:delay=-5" << false << 0 << BodyFault::None << 0 << false;
    QTest::newRow("drop with value")
        << "create:drop=1" << false << 0 << BodyFault::None << 0 << false;
    QTest::newRow("JSON fault on text")
        << "package:body=array" << false << 0 << BodyFault::None << 0 << false;
    QTest::newRow("unknown body") << "create:body=sideways" << false << 0 << BodyFault::None << 0
                                  << false;
}

void FaultPlanTest::test_addFaultSpec() {
    QFETCH(QString, spec);
    QFETCH(bool, ok);
    QFETCH(int, status);
    QFETCH(BodyFault, body);
    QFETCH(int, delayMs);
    QFETCH(bool, drop);

    FaultMap faults;
    QString error;
    QCOMPARE(addFaultSpec(faults, spec, error), ok);
    QCOMPARE(error.isEmpty(), ok);
    if (!ok) {
        QVERIFY(faults.empty());
        return;
    }
    QCOMPARE(faults.size(), size_t(1));
    const Fault& fault = faults.begin()->second;
    QCOMPARE(faults.begin()->first, spec.section(QLatin1Char(':'), 0, 0));
    QCOMPARE(fault.status, status);
    QCOMPARE(fault.body, body);
    QCOMPARE(fault.delayMs, delayMs);
    QCOMPARE(fault.drop, drop);
    if (body == BodyFault::Raw)
        QCOMPARE(fault.rawBody, QByteArray("a:b=c"));
}

void FaultPlanTest::test_specsOfOneOperationMerge() {
    FaultMap faults;
    QString error;
    QVERIFY(addFaultSpec(faults, QStringLiteral("create:status=503"), error));
    QVERIFY(addFaultSpec(faults, QStringLiteral("create:body=empty"), error));
    QVERIFY(addFaultSpec(faults, QStringLiteral("create:delay=10"), error));
    QVERIFY(!addFaultSpec(faults, QStringLiteral("create:status=1"), error));
    QCOMPARE(faults.size(), size_t(1));
    const Fault fault = faults[QStringLiteral("create")];
    QCOMPARE(fault.status, 503);
    QCOMPARE(fault.body, BodyFault::Empty);
    QCOMPARE(fault.delayMs, 10);
}

void FaultPlanTest::test_faultFromJson_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("op");

    QTest::newRow("all of it") << QByteArray(R"({"op":"create","status":500,"body":"array",)"
                                             R"("delayMs":20,"drop":false})")
                               << true << "create";
    QTest::newRow("raw body") << QByteArray(R"({"op":"latest","body":"raw:3.0"})") << true
                              << "latest";
    QTest::newRow("no op") << QByteArray(R"({"status":500})") << false << "";
    QTest::newRow("status as text")
        << QByteArray(R"({"op":"create","status":"500"})") << false << "";
    QTest::newRow("fractional delay")
        << QByteArray(R"({"op":"create","delayMs":1.5})") << false << "";
    QTest::newRow("unknown key") << QByteArray(R"({"op":"create","wait":1})") << false << "";
    QTest::newRow("array") << QByteArray("[]") << false << "";
}

void FaultPlanTest::test_faultFromJson() {
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QString, op);

    QString gotOp, error;
    Fault fault;
    QCOMPARE(faultFromJson(json, gotOp, fault, error), ok);
    QCOMPARE(error.isEmpty(), ok);
    if (ok)
        QCOMPARE(gotOp, op);
}

void FaultPlanTest::test_applyBodyFault_data() {
    QTest::addColumn<BodyFault>("kind");
    QTest::addColumn<QByteArray>("normal");
    QTest::addColumn<bool>("json");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray object = R"({"n":1,"s":"a","t":true})";
    const QByteArray list = R"([{"id":1,"name":"x"},{"id":2,"name":"y"}])";
    QTest::newRow("none") << BodyFault::None << object << true << object;
    QTest::newRow("malformed object") << BodyFault::Malformed << object << true << object.left(12);
    QTest::newRow("malformed text")
        << BodyFault::Malformed << QByteArray("2.1.45") << false << QByteArray("\xcd.1.45");
    QTest::newRow("array of object") << BodyFault::Array << object << true << "[" + object + "]";
    QTest::newRow("array of list") << BodyFault::Array << list << true << QByteArray("[]");
    QTest::newRow("string") << BodyFault::String << QByteArray(R"({"a":"b"})") << true
                            << QByteArray(R"("{\"a\":\"b\"}")");
    QTest::newRow("empty") << BodyFault::Empty << object << true << QByteArray();
    QTest::newRow("missing keys, object")
        << BodyFault::MissingKeys << object << true << QByteArray("{}");
    QTest::newRow("missing keys, list")
        << BodyFault::MissingKeys << list << true << QByteArray("[{},{}]");
    QTest::newRow("wrong types") << BodyFault::WrongTypes
                                 << QByteArray(R"({"a":"x","b":2,"c":false,"d":null,"e":[1]})")
                                 << true
                                 << QByteArray(R"({"a":7,"b":{},"c":{},"d":7,"e":"wrong"})");
    QTest::newRow("wrong types, list") << BodyFault::WrongTypes << list << true
                                       << QByteArray(R"([{"id":{},"name":7},{"id":{},"name":7}])");
}

void FaultPlanTest::test_applyBodyFault() {
    QFETCH(BodyFault, kind);
    QFETCH(QByteArray, normal);
    QFETCH(bool, json);
    QFETCH(QByteArray, expected);

    Fault fault;
    fault.body = kind;
    const QByteArray spoiled = applyBodyFault(fault, normal, json);
    QCOMPARE(spoiled, expected);
    if (kind == BodyFault::Malformed && json)
        QVERIFY(QJsonDocument::fromJson(spoiled).isNull());
}

void FaultPlanTest::test_planSetAndClear() {
    FaultMap initial;
    QString error;
    QVERIFY(addFaultSpec(initial, QStringLiteral("create:drop"), error));
    FaultPlan plan(initial);
    QVERIFY(plan.faultFor(QStringLiteral("create")).drop);
    QVERIFY(plan.faultFor(QStringLiteral("latest")).isNone());
    Fault status;
    status.status = 500;
    plan.set(QStringLiteral("latest"), status);
    plan.clear(QStringLiteral("create"));
    QVERIFY(plan.faultFor(QStringLiteral("create")).isNone());
    QCOMPARE(plan.faultFor(QStringLiteral("latest")).status, 500);
    plan.clear();
    QVERIFY(plan.faultFor(QStringLiteral("latest")).isNone());
}

QTEST_GUILESS_MAIN(FaultPlanTest)
#include "tst_FaultPlan.moc"
