/*
 * Checks how Json turns a reply body into a document and how its accessors read single values out
 * of an object. parse_data feeds parse one row at a time, and a row states only whether the body
 * counts as valid. The other two tests parse a literal and query the object that comes out. The
 * tests share no state, so they can run in any order.
 */
#include "Json.h"

#include <QtTest>

using platform::Error;
using platform::Json;

class TestJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void accessorsTreatNullAndWrongTypeAsNoValue();
    void containsTellsNullFromAbsent();
};

void TestJson::parse_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("ok");
    QTest::newRow("object") << QByteArray(R"({"a":1})") << true;
    QTest::newRow("array") << QByteArray(R"([1,2])") << true;
    QTest::newRow("empty object with blanks") << QByteArray(" {} \n") << true;
    // Bare values are valid JSON by the current standard, yet they are refused here: only an
    // object or an array may stand at the top.
    QTest::newRow("bare string") << QByteArray(R"("text")") << false;
    QTest::newRow("bare number") << QByteArray("42") << false;
    QTest::newRow("bare null") << QByteArray("null") << false;
    QTest::newRow("bare true") << QByteArray("true") << false;
    QTest::newRow("empty body") << QByteArray() << false;
    QTest::newRow("html") << QByteArray("<html>oops</html>") << false;
    QTest::newRow("cut off") << QByteArray(R"({"a":)") << false;
    QTest::newRow("trailing garbage") << QByteArray(R"({"a":1}x)") << false;
}

void TestJson::parse() {
    QFETCH(QByteArray, body);
    QFETCH(bool, ok);
    // The error starts out filled, so a successful parse passes only if it clears what an earlier
    // call left there.
    Error error = Error::withDescription(QStringLiteral("stale"), 1, QStringLiteral("stale"));
    const QJsonDocument document = Json::parse(body, &error);
    QCOMPARE(!document.isNull(), ok);
    QCOMPARE(error.isNull(), ok);
    if (!ok) {
        QCOMPARE(error.domain(), QStringLiteral("NSCocoaErrorDomain"));
        QCOMPARE(error.code(), 3840);
        QVERIFY(!error.localizedDescription().isEmpty());
        QVERIFY(error.userInfo().contains(QStringLiteral("NSDebugDescription")));
    }
}

void TestJson::accessorsTreatNullAndWrongTypeAsNoValue() {
    const QJsonObject object =
        Json::parse(R"({"s":"x","n":2.9,"neg":-2.9,"t":true,"f":false,"z":null,"o":{},"a":[],
                       "num0":0,"str1":"1"})")
            .object();
    QCOMPARE(Json::string(object, "s"), QStringLiteral("x"));
    QVERIFY(Json::string(object, "n").isNull());
    QVERIFY(Json::string(object, "z").isNull());
    QVERIFY(Json::string(object, "missing").isNull());

    // Fractions are cut toward zero, not floored: 2.9 gives 2, and -2.9 gives -2 where a floor
    // would give -3.
    QCOMPARE(Json::integer(object, "n"), std::optional<qint64>(2));
    QCOMPARE(Json::integer(object, "neg"), std::optional<qint64>(-2));
    // Booleans convert to 1 and 0, but the string "1" further down does not convert.
    QCOMPARE(Json::integer(object, "t"), std::optional<qint64>(1));
    QCOMPARE(Json::integer(object, "f"), std::optional<qint64>(0));
    QVERIFY(!Json::integer(object, "z").has_value());
    QVERIFY(!Json::integer(object, "str1").has_value());
    QVERIFY(!Json::integer(object, "missing").has_value());

    QCOMPARE(Json::boolean(object, "t"), std::optional<bool>(true));
    // A number reads as true unless it is zero: 2.9 gives true, 0 gives false.
    QCOMPARE(Json::boolean(object, "n"), std::optional<bool>(true));
    QCOMPARE(Json::boolean(object, "num0"), std::optional<bool>(false));
    QVERIFY(!Json::boolean(object, "s").has_value());

    QVERIFY(Json::object(object, "o").has_value());
    QVERIFY(!Json::object(object, "a").has_value());
    QVERIFY(Json::array(object, "a").has_value());
    QVERIFY(!Json::array(object, "o").has_value());
    QCOMPARE(Json::number(object, "n"), std::optional<double>(2.9));
}

void TestJson::containsTellsNullFromAbsent() {
    const QJsonObject object = Json::parse(R"({"z":null})").object();
    QVERIFY(Json::contains(object, "z"));
    QVERIFY(!Json::contains(object, "y"));
    QCOMPARE(Json::describe(QJsonDocument(object)), QStringLiteral(R"({"z":null})"));
    QCOMPARE(Json::describe(QJsonDocument()), QStringLiteral("(null)"));
}

QTEST_APPLESS_MAIN(TestJson)
#include "test_json.moc"
