/*
 * Checks that filtering a list by a key keeps the first item for each key value and preserves the
 * order of the list. The key comes from a function passed by the caller, so the same filter is
 * tried on plain strings and on shared country objects. The object test runs one list through two
 * different keys to show that the key alone decides what is dropped.
 */
#include "ArrayCustomFiltering.h"
#include "ZRVPNCountry.h"

#include <QtTest>

namespace {
ZRVPNCountryPtr country(const QString& name, const QString& iso) {
    auto c = ZRVPNCountryPtr::create();
    c->setCountryName(name);
    c->setCountryIso(iso);
    return c;
}
} // namespace

class TestArrayCustomFiltering : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void test_filterTexts_data() {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QStringList>("kept");
        // clang-format off
        QTest::newRow("repeats dropped, first kept")
            << QStringList{"b", "a", "b", "c", "a"} << QStringList{"b", "a", "c"};
        QTest::newRow("no repeats") << QStringList{"x", "y"} << QStringList{"x", "y"};
        QTest::newRow("empty") << QStringList() << QStringList();
        // A null and an empty string make the same key, so one entry remains.
        QTest::newRow("null and empty are equal") << QStringList{QString(), ""} << QStringList{QString()};
        // clang-format on
    }

    void test_filterTexts() {
        QFETCH(QStringList, list);
        QFETCH(QStringList, kept);
        const QList<QString> filtered =
            ArrayCustomFiltering::filterObjectsByKey(list, [](const QString& s) { return s; });
        QCOMPARE(filtered, kept);
    }

    void test_filterObjectsByOneValue() {
        // The name repeats at index 2 and the ISO code at index 3, so each key drops a different
        // item.
        const ZRVPNCountryList list{country("Germany", "DE"), country("Austria", "AT"),
                                    country("Germany", "DX"), country("France", "DE")};
        const ZRVPNCountryList byName = ArrayCustomFiltering::filterObjectsByKey(
            list, [](const ZRVPNCountryPtr& c) { return c->countryName(); });
        QCOMPARE(byName.size(), 3);
        // Comparing the shared pointers tests identity; an equal but newly made country would
        // fail.
        QVERIFY(byName[0] == list[0]); // the very first object, not a copy
        QVERIFY(byName[1] == list[1]);
        QVERIFY(byName[2] == list[3]);

        // By code the last entry goes, as DE was already seen at index 0, and the second Germany
        // stays.
        const ZRVPNCountryList byIso = ArrayCustomFiltering::filterObjectsByKey(
            list, [](const ZRVPNCountryPtr& c) { return c->countryIso(); });
        QCOMPARE(byIso.size(), 3);
        QVERIFY(byIso[2] == list[2]);
    }
};

QTEST_GUILESS_MAIN(TestArrayCustomFiltering)
#include "tst_ArrayCustomFiltering.moc"
