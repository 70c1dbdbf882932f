/*
 * Checks how a country is built from the server's JSON, and how a list of countries is packed into
 * bytes and read back. The two ways in follow different rules: JSON values are converted
 * leniently, while archived values must already have the right type. The archive tests start with
 * a round trip, go on to foreign, shortened and damaged bytes, and end with a stored sample that
 * must stay readable. A failed read has to leave the caller's list as it was.
 */
#include "ZRVPNCountry.h"

#include <QDataStream>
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
    void unarchiveRefusesDamagedArchives_data();
    void unarchiveRefusesDamagedArchives();
    void unarchiveReadsArchivesOfVersion1();
};

// Text that is not valid JSON gives an empty map and no error, so a typo in a test's JSON shows up
// as absent fields.
static QVariantMap fromJson(const char* json) {
    return QJsonDocument::fromJson(json).object().toVariantMap();
}

void TestZRVPNCountry::newCountryIsEmpty() {
    const ZRVPNCountryPtr country = ZRVPNCountry::initWithDictionary(QVariantMap());
    QCOMPARE(country->countryId(), 0);
    QCOMPARE(country->countryNumeric(), 0);
    // Absent texts are null and not merely empty; textFields() relies on that difference.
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

// The rows set the conversion rules for whole numbers. Wrong kinds of value, such as null, objects
// and arrays, count as 0 and do not make the country fail.
void TestZRVPNCountry::integerFields_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("value");
    QTest::newRow("number") << QByteArray("12") << qint64(12);
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    QTest::newRow("fraction cut toward zero") << QByteArray("-7.9") << qint64(-7);
    QTest::newRow("true") << QByteArray("true") << qint64(1);
    QTest::newRow("false") << QByteArray("false") << qint64(0);
    QTest::newRow("string of digits") << QByteArray("\"12\"") << qint64(12);
    // Leading blanks are skipped, the sign is taken, and reading stops at the first character that
    // is not a digit: "  -34abc" gives -34.
    QTest::newRow("string with blanks and sign") << QByteArray("\"  -34abc\"") << qint64(-34);
    QTest::newRow("string without digits") << QByteArray("\"abc\"") << qint64(0);
    QTest::newRow("null") << QByteArray("null") << qint64(0);
    QTest::newRow("object") << QByteArray("{\"a\":1}") << qint64(0);
    QTest::newRow("array") << QByteArray("[5]") << qint64(0);
    // This is 2^53 + 1, which a double can't hold, so a conversion by way of a double would return
    // a neighbouring number.
    QTest::newRow("64-bit string")
        << QByteArray("\"9007199254740993\"") << qint64(9007199254740993LL);
    // The text exceeds 9223372036854775807, the largest qint64, and has to stop there instead of
    // wrapping round to another value.
    QTest::newRow("huge string saturates")
        << QByteArray("\"99999999999999999999\"") << std::numeric_limits<qint64>::max();
}

void TestZRVPNCountry::integerFields() {
    QFETCH(QByteArray, json);
    QFETCH(qint64, value);
    // Runs the same value through all four integer fields, building for example {"id":12}, so that
    // none of them follows a rule of its own.
    for (const char* key : {"id", "countryNumeric", "dateCreated", "dateModified"}) {
        const ZRVPNCountryPtr c = ZRVPNCountry::initWithDictionary(
            fromJson(QByteArray("{\"") + key + "\":" + json + "}"));
        // The key picks the matching getter; a new key in the list above needs a branch here, or
        // it would be compared with dateModified().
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
    // A fraction counts as true, so the number is compared with zero before any cutting; cut to a
    // whole number first, 0.5 would be false.
    QTest::newRow("fraction") << QByteArray("0.5") << true;
    QTest::newRow("zero") << QByteArray("0") << false;
    // The blank before the word is skipped, and the next row shows that a capital letter is
    // accepted too.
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
    // An empty text that was sent stays empty and does not turn into null, unlike the absent ones
    // above.
    QVERIFY(!c->serverAddress().isNull());
    QVERIFY(c->serverAddress().isEmpty());
}

void TestZRVPNCountry::archiveRoundTrip() {
    auto a = ZRVPNCountryPtr::create();
    // Both numbers need the full 64-bit path: this one is 2^53 + 1, too precise for a double, and
    // the next is -2^62, far outside 32 bits.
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
    // The dates and the config text get values other than their defaults only so that the checks
    // below can show they are not archived.
    a->setDateCreated(5);
    a->setDateModified(6);
    a->setOvpn(QStringLiteral("client"));
    auto b = ZRVPNCountryPtr::create(); // everything empty, nil texts included

    ZRVPNCountryList back;
    QVERIFY(
        ZRVPNCountry::unarchiveCountries(ZRVPNCountry::archivedDataWithCountries({a, b}), &back));
    QCOMPARE(back.size(), 2);
    const ZRVPNCountryPtr& r = back.at(0);
    // Compares the pointers: reading has to make a new object, not hand back the one that was
    // archived.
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
    // Null texts must come back as null and not as empty ones.
    QVERIFY(e->countryName().isNull());
    QVERIFY(e->continent().isNull());
    QVERIFY(!e->enabled() && !e->clusterSelected());
}

void TestZRVPNCountry::archiveIgnoresWrongTypes() {
    QVariantMap archive;
    // A text of digits is refused here although the JSON path would convert it. The qint64 further
    // down is the type the field expects and gets through, which shows that one bad entry does not
    // spoil the others.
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
    // The start of the archive is still valid, so the reader has to notice that the data ends too
    // early. The country it had begun must not reach the list.
    cut.chop(3);
    QVERIFY(!ZRVPNCountry::unarchiveCountries(cut, &list));
    QVERIFY(list.isEmpty());
}

namespace {

// The head of an archive with one country of one entry, as QDataStream writes
// it; the value's bytes follow.
QByteArray archiveHead(quint32 countries, quint32 entries) {
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // Fixes the stream format; with another version the same values could be laid out differently
    // and the hand-made bytes that follow would not fit.
    out.setVersion(QDataStream::Qt_5_15);
    // Comes to 32 bytes: 4 for the length of the name and 12 for its characters, 4 for the
    // version, 4 for each count, and 4 for the null key, which is stored as a length marker alone.
    out << QByteArray("ZRVPNCountry") << qint32(1) << countries << entries << QString();
    return data;
}

// Always gives four bytes with the highest first, QDataStream's default order, so 1 becomes 00 00
// 00 01.
QByteArray bigEndian(quint32 value) {
    QByteArray bytes;
    QDataStream(&bytes, QIODevice::WriteOnly) << value;
    return bytes;
}

} // namespace

// A damaged archive in the store is refused; none may make the reader reserve
// what its bytes do not hold (a list of 842 million elements aborted the process).
void TestZRVPNCountry::unarchiveRefusesDamagedArchives_data() {
    QTest::addColumn<QByteArray>("data");
    const QByteArray oneEntry = archiveHead(1, 1);
    // After the 32 bytes of the head come the value's type in 4 bytes, its null flag in 1 and the
    // element count in 4, which makes 41. The count 0x32323232 is 842150450, and not one element
    // follows.
    QTest::newRow("list of 842 million elements in 41 bytes")
        << oneEntry + bigEndian(QMetaType::QVariantList) + '\0' + bigEndian(0x32323232);
    QTest::newRow("string list of 4 billion elements")
        << oneEntry + bigEndian(QMetaType::QStringList) + '\0' + bigEndian(0xffffffff);
    QTest::newRow("map of 842 million entries")
        << oneEntry + bigEndian(QMetaType::QVariantMap) + '\0' + bigEndian(0x32323232);
    // Here the country count itself is false, so the check is needed before any entry is read; the
    // next row does the same with the entry count.
    QTest::newRow("2 billion countries") << archiveHead(0x7fffffff, 0);
    QTest::newRow("4 billion entries") << archiveHead(1, 0xffffffff);
    // The length of a text is given in bytes, two for each character. 0x7ffffffe is even, so it
    // can't be refused for being odd and has to be compared with what is left of the data.
    QTest::newRow("text longer than the archive")
        << oneEntry + bigEndian(QMetaType::QString) + '\0' + bigEndian(0x7ffffffe);
    // Only two of the type's four bytes are there. The length is passed explicitly because the
    // literal would otherwise end at its first zero.
    QTest::newRow("value type cut") << oneEntry + QByteArray("\0\0", 2);
}

void TestZRVPNCountry::unarchiveRefusesDamagedArchives() {
    QFETCH(QByteArray, data);
    // Starts with one country, so a reader that clears or extends the list before it fails would
    // be noticed.
    ZRVPNCountryList list{ZRVPNCountryPtr::create()};
    QVERIFY(!ZRVPNCountry::unarchiveCountries(data, &list));
    QCOMPARE(list.size(), 1); // left as it was
}

// An archive written by the first version of the store (the fuzzer's seed).
void TestZRVPNCountry::unarchiveReadsArchivesOfVersion1() {
    QFile file(
        QStringLiteral(VPN_SOURCE_DIR "/tests/fuzz/corpus/country_archive/written-by-version-1"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    ZRVPNCountryList list;
    QVERIFY(ZRVPNCountry::unarchiveCountries(file.readAll(), &list));
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0)->countryId(), 17);
    QCOMPARE(list.at(0)->countryNumeric(), 276);
    QCOMPARE(list.at(0)->countryIso(), QStringLiteral("DE"));
    QCOMPARE(list.at(0)->countryName(), QStringLiteral("Deutschland/Germany"));
    QCOMPARE(list.at(0)->continent(), QStringLiteral("Europe"));
    QCOMPARE(list.at(0)->serverAddress(), QStringLiteral("10.0.0.1"));
    // The first country has one pair of flags set and the second the other pair, so flags read
    // under the wrong name would show.
    QVERIFY(list.at(0)->enabled() && list.at(0)->clusterSelected());
    QVERIFY(!list.at(0)->isDefault() && !list.at(0)->clusterFavourited());
    QCOMPARE(list.at(1)->countryId(), 9007199254740993LL);
    QCOMPARE(list.at(1)->countryNumeric(), -4611686018427387904LL);
    QCOMPARE(list.at(1)->countryName(), QString::fromUtf8("Z\u00fcrich \u20ac"));
    QVERIFY(list.at(1)->continent().isNull());
    QVERIFY(list.at(1)->isDefault() && list.at(1)->clusterFavourited());
    // The third country was stored empty and must come back with its defaults, a null name and the
    // number 0.
    QVERIFY(list.at(2)->countryName().isNull());
    QCOMPARE(list.at(2)->countryId(), 0);
}

QTEST_APPLESS_MAIN(TestZRVPNCountry)
#include "tst_zrvpncountry.moc"
