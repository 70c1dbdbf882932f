// The countries served: the demo set and data files.
#include "ProviderData.h"

#include <QJsonDocument>
#include <QTest>

// Checks the two sources of countries: the built-in demo set and JSON text given to fromJson().
// The demo set must be usable as it stands, with one default country and working lookup by id. For
// JSON, each row pairs a text with the error expected, or with the number of countries loaded, and
// test_fromJson() loads it over a filled object to see what is replaced and what is kept.
class ProviderDataTest : public QObject {
    Q_OBJECT

private slots:
    void test_demoSet();
    void test_fromJson_data();
    void test_fromJson();
};

void ProviderDataTest::test_demoSet() {
    const ProviderData data = ProviderData::demo();
    QVERIFY(data.countries().size() >= 3);
    int defaults = 0;
    for (const ProviderCountry& country : data.countries()) {
        defaults += country.isDefault ? 1 : 0;
        QCOMPARE(country.host, QStringLiteral("127.0.0.1"));
        // Ports below 1024 normally need root to listen on; the demo endpoints stay clear of them.
        QVERIFY(country.port > 1024);
        QVERIFY(country.proto == QLatin1String("udp") || country.proto == QLatin1String("tcp"));
        // find() must return a pointer to the stored element, so addresses are compared. The loop
        // variable has to stay a reference: a copy would have another address.
        QCOMPARE(data.find(country.id), &country);
        QCOMPARE(ProviderData::countryJson(country).size(), 10);
    }
    QCOMPARE(defaults, 1);
    QCOMPARE(data.find(424242), nullptr);
}

void ProviderDataTest::test_fromJson_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error"); // empty: loads
    QTest::addColumn<int>("count");

    // A complete endpoint that the rows splice in, so that each row is wrong in one place only.
    const QByteArray endpoint = R"("endpoint":{"host":"127.0.0.1","port":1194,"proto":"udp"})";
    QTest::newRow("array") << R"([{"id":1,"countryName":"A",)" + endpoint + "}]" << QString() << 1;
    QTest::newRow("object with countries")
        << R"({"countries":[{"id":1,"countryName":"A",)" + endpoint +
               R"(},{"id":2,"countryName":"B",)" + endpoint + "}]}"
        << QString() << 2;
    QTest::newRow("not JSON") << QByteArray("[{") << QStringLiteral("not JSON") << 0;
    QTest::newRow("empty list") << QByteArray("[]") << QStringLiteral("no countries") << 0;
    QTest::newRow("element not an object")
        << QByteArray("[1]") << QStringLiteral("country 1: not an object") << 0;
    QTest::newRow("no id") << R"([{"countryName":"A",)" + endpoint + "}]"
                           << QStringLiteral("\"id\" must be a non-zero integer") << 0;
    // 1.5 must be refused, not cut down to 1.
    QTest::newRow("fractional id") << R"([{"id":1.5,"countryName":"A",)" + endpoint + "}]"
                                   << QStringLiteral("\"id\" must be an integer") << 0;
    // The first number is the position in the list, counted from 1, the second the id in conflict:
    // element 2 reuses id 1.
    QTest::newRow("id twice") << R"([{"id":1,"countryName":"A",)" + endpoint +
                                     R"(},{"id":1,"countryName":"B",)" + endpoint + "}]"
                              << QStringLiteral("country 2: id 1 is used twice") << 0;
    QTest::newRow("name not a text") << R"([{"id":1,"countryName":7,)" + endpoint + "}]"
                                     << QStringLiteral("\"countryName\" must be a text") << 0;
    QTest::newRow("flag as text") << R"([{"id":1,"countryName":"A","isDefault":"yes",)" + endpoint +
                                         "}]"
                                  << QStringLiteral("\"isDefault\" must be true or false") << 0;
    QTest::newRow("no endpoint") << QByteArray(R"([{"id":1,"countryName":"A"}])")
                                 << QStringLiteral("\"endpoint\" must be an object") << 0;
    QTest::newRow("port zero")
        << QByteArray(R"([{"id":1,"countryName":"A","endpoint":{"host":"h","port":0}}])")
        << QStringLiteral("port must be from 1 to 65535") << 0;
    QTest::newRow("proto icmp")
        << QByteArray(
               R"([{"id":1,"countryName":"A","endpoint":{"host":"h","port":1,"proto":"icmp"}}])")
        << QStringLiteral("proto must be udp or tcp") << 0;
    // In the raw literal \n is a JSON escape, so the parsed host holds a real line break. The host
    // goes into a line of the OpenVPN configuration, where a break would begin another directive.
    QTest::newRow("host with a line break")
        << QByteArray(
               R"([{"id":1,"countryName":"A","endpoint":{"host":"h\nup /bin/sh","port":1}}])")
        << QStringLiteral("host must be a host name or address") << 0;
}

void ProviderDataTest::test_fromJson() {
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QFETCH(int, count);

    // Starting from the demo set instead of an empty object makes both outcomes visible: a failed
    // load keeps its countries, a good one removes them.
    ProviderData data = ProviderData::demo();
    const int demoCount = data.countries().size();
    QString gotError;
    QCOMPARE(ProviderData::fromJson(json, data, gotError), error.isEmpty());
    QVERIFY2(gotError.contains(error), qPrintable(gotError));
    if (!error.isEmpty()) {
        QCOMPARE(data.countries().size(), demoCount); // left as it was
        return;
    }
    // Equal to the count of the text alone: loading replaces the demo countries and does not add
    // to them.
    QCOMPARE(data.countries().size(), count);
    const ProviderCountry& first = data.countries().first();
    // Keys left out get the values that the server list then serves.
    QCOMPARE(first.serverAddress, first.host);
    QCOMPARE(first.enabled, true);
    QCOMPARE(first.proto, QStringLiteral("udp"));
    QVERIFY(first.dateCreated > 0);
}

QTEST_GUILESS_MAIN(ProviderDataTest)
#include "tst_ProviderData.moc"
