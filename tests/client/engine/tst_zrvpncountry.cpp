#include "ZRVPNCountry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TestZRVPNCountry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newCountryIsEmpty();
    void fullObject();
    void integerFields_data();
    void integerFields();
    void flagFields_data();
    void flagFields();
    void textFields();
    void archiveRoundTrip();
    void archiveIgnoresWrongTypes();
    void unarchiveRejectsOtherData();
};

static QVariantMap fromJson(const char* json) {
    return QJsonDocument::fromJson(json).object().toVariantMap();
}

void TestZRVPNCountry::newCountryIsEmpty() {
    const ZRVPNCountryPtr country = ZRVPNCountry::initWithDictionary(QVariantMap());
    QCOMPARE(country->countryId(), 0);
    QCOMPARE(country->countryNumeric(), 0);
    QVERIFY(country->countryName().isNull());
    QVERIFY(country->countryIso().isNull());
    QVERIFY(country->continent().isNull());
    QVERIFY(country->serverAddress().isNull());
    QVERIFY(country->ovpn().isNull());
    QVERIFY(!country->enabled());
    QVERIFY(!country->isDefault());
    QVERIFY(!country->clusterFavourited());
    QVERIFY(!country->clusterSelected());
}

void TestZRVPNCountry::fullObject() {
    const ZRVPNCountryPtr c = ZRVPNCountry::initWithDictionary(fromJson(
        R"({"id":17,"countryNumeric":276,"continent":"Europe","countryIso":"DE",
            "countryName":"Germany","dateCreated":1700000000,"dateModified":1700000500,
            "enabled":true,"isDefault":false,"serverAddress":"10.0.0.1"})"));
    QCOMPARE(c->countryId(), 17);
    QCOMPARE(c->countryNumeric(), 276);
    QCOMPARE(c->continent(), QStringLiteral("Europe"));
    QCOMPARE(c->countryIso(), QStringLiteral("DE"));
    QCOMPARE(c->countryName(), QStringLiteral("Germany"));
    QCOMPARE(c->dateCreated(), 1700000000);
    QCOMPARE(c->dateModified(), 1700000500);
    QVERIFY(c->enabled());
    QVERIFY(!c->isDefault());
    QCOMPARE(c->serverAddress(), QStringLiteral("10.0.0.1"));
}

void TestZRVPNCountry::integerFields_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("value");
    QTest::newRow("number") << QByteArray("12") << qint64(12);
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    QTest::newRow("fraction cut toward zero") << QByteArray("-7.9") << qint64(-7);
    QTest::newRow("true") << QByteArray("true") << qint64(1);
    QTest::newRow("false") << QByteArray("false") << qint64(0);
    QTest::newRow("string of digits") << QByteArray("\"12\"") << qint64(12);
    QTest::newRow("string with blanks and sign") << QByteArray("\"  -34abc\"") << qint64(-34);
    QTest::newRow("string without digits") << QByteArray("\"abc\"") << qint64(0);
    QTest::newRow("null") << QByteArray("null") << qint64(0);
    QTest::newRow("object") << QByteArray("{\"a\":1}") << qint64(0);
    QTest::newRow("array") << QByteArray("[5]") << qint64(0);
    QTest::newRow("64-bit string")
        << QByteArray("\"9007199254740993\"") << qint64(9007199254740993LL);
    QTest::newRow("huge string saturates")
        << QByteArray("\"99999999999999999999\"") << std::numeric_limits<qint64>::max();
}

void TestZRVPNCountry::integerFields() {
    QFETCH(QByteArray, json);
    QFETCH(qint64, value);
    for (const char* key : {"id", "countryNumeric", "dateCreated", "dateModified"}) {
        const ZRVPNCountryPtr c = ZRVPNCountry::initWithDictionary(
            fromJson(QByteArray("{\"") + key + "\":" + json + "}"));
        const qint64 got = qstrcmp(key, "id") == 0               ? c->countryId()
                           : qstrcmp(key, "countryNumeric") == 0 ? c->countryNumeric()
                           : qstrcmp(key, "dateCreated") == 0    ? c->dateCreated()
                                                                 : c->dateModified();
        QCOMPARE(got, value);
    }
}

void TestZRVPNCountry::flagFields_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("value");
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("false") << QByteArray("false") << false;
    QTest::newRow("non-zero number") << QByteArray("2") << true;
    QTest::newRow("fraction") << QByteArray("0.5") << true;
    QTest::newRow("zero") << QByteArray("0") << false;
    QTest::newRow("string yes") << QByteArray("\" yes\"") << true;
    QTest::newRow("string True") << QByteArray("\"True\"") << true;
    QTest::newRow("string 1") << QByteArray("\"1\"") << true;
    QTest::newRow("string 0") << QByteArray("\"0\"") << false;
    QTest::newRow("string no") << QByteArray("\"no\"") << false;
    QTest::newRow("string false") << QByteArray("\"false\"") << false;
    QTest::newRow("null") << QByteArray("null") << false;
    QTest::newRow("object") << QByteArray("{}") << false;
}

void TestZRVPNCountry::flagFields() {
    QFETCH(QByteArray, json);
    QFETCH(bool, value);
    const ZRVPNCountryPtr c = ZRVPNCountry::initWithDictionary(
        fromJson("{\"enabled\":" + json + ",\"isDefault\":" + json + "}"));
    QCOMPARE(c->enabled(), value);
    QCOMPARE(c->isDefault(), value);
}

void TestZRVPNCountry::textFields() {
    // Text fields take texts only: null, numbers and objects count as absent.
    const ZRVPNCountryPtr c = ZRVPNCountry::initWithDictionary(
        fromJson(R"({"countryName":null,"countryIso":5,"continent":{"a":1},"serverAddress":""})"));
    QVERIFY(c->countryName().isNull());
    QVERIFY(c->countryIso().isNull());
    QVERIFY(c->continent().isNull());
    QVERIFY(!c->serverAddress().isNull());
    QVERIFY(c->serverAddress().isEmpty());
}

void TestZRVPNCountry::archiveRoundTrip() {
    auto a = ZRVPNCountryPtr::create();
    a->setCountryId(9007199254740993LL);
    a->setCountryNumeric(-4611686018427387904LL);
    a->setCountryIso(QStringLiteral("CH"));
    a->setCountryName(QString::fromUtf8("Schweiz/Suisse"));
    a->setContinent(QStringLiteral("Europe"));
    a->setServerAddress(QStringLiteral("10.1.2.3"));
    a->setEnabled(true);
    a->setIsDefault(true);
    a->setClusterFavourited(true);
    a->setClusterSelected(true);
    a->setDateCreated(5);
    a->setDateModified(6);
    a->setOvpn(QStringLiteral("client"));
    auto b = ZRVPNCountryPtr::create(); // everything empty, nil texts included

    ZRVPNCountryList back;
    QVERIFY(
        ZRVPNCountry::unarchiveCountries(ZRVPNCountry::archivedDataWithCountries({a, b}), &back));
    QCOMPARE(back.size(), 2);
    const ZRVPNCountryPtr& r = back.at(0);
    QVERIFY(r != a);
    QCOMPARE(r->countryId(), a->countryId());
    QCOMPARE(r->countryNumeric(), a->countryNumeric());
    QCOMPARE(r->countryIso(), a->countryIso());
    QCOMPARE(r->countryName(), a->countryName());
    QCOMPARE(r->continent(), a->continent());
    QCOMPARE(r->serverAddress(), a->serverAddress());
    QVERIFY(r->enabled() && r->isDefault() && r->clusterFavourited() && r->clusterSelected());
    QCOMPARE(r->dateCreated(), 0);
    QCOMPARE(r->dateModified(), 0);
    QVERIFY(r->ovpn().isNull());
    const ZRVPNCountryPtr& e = back.at(1);
    QVERIFY(e->countryName().isNull());
    QVERIFY(e->continent().isNull());
    QVERIFY(!e->enabled() && !e->clusterSelected());
}

void TestZRVPNCountry::archiveIgnoresWrongTypes() {
    QVariantMap archive;
    archive.insert(QStringLiteral("countryId"), QStringLiteral("17"));
    archive.insert(QStringLiteral("countryName"), 42);
    archive.insert(QStringLiteral("enabled"), QStringLiteral("yes"));
    archive.insert(QStringLiteral("countryNumeric"), QVariant::fromValue<qint64>(3));
    const ZRVPNCountryPtr c = ZRVPNCountry::initWithCoder(archive);
    QCOMPARE(c->countryId(), 0);
    QVERIFY(c->countryName().isNull());
    QVERIFY(!c->enabled());
    QCOMPARE(c->countryNumeric(), 3);
    QVERIFY(ZRVPNCountry::supportsSecureCoding());
}

void TestZRVPNCountry::unarchiveRejectsOtherData() {
    ZRVPNCountryList list;
    QVERIFY(!ZRVPNCountry::unarchiveCountries(QByteArray(), &list));
    QVERIFY(!ZRVPNCountry::unarchiveCountries(QByteArray("garbage bytes"), &list));
    QByteArray cut = ZRVPNCountry::archivedDataWithCountries({ZRVPNCountryPtr::create()});
    cut.chop(3);
    QVERIFY(!ZRVPNCountry::unarchiveCountries(cut, &list));
    QVERIFY(list.isEmpty());
}

QTEST_APPLESS_MAIN(TestZRVPNCountry)
#include "tst_zrvpncountry.moc"
