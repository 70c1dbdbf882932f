/*
 * Checks DictionaryMerge::dictionaryByExtending() with a table of base, extension and expected
 * result. The rows fix the rule: on a shared key the extension wins, unless both values are
 * dictionaries, which are merged key by key in the same way. One test body runs all rows and also
 * checks that the inputs stay as they were.
 */
#include "DictionaryMerge.h"

#include <QtTest>

class TestDictionaryMerge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void test_merge_data() {
        QTest::addColumn<QVariantMap>("base");
        QTest::addColumn<QVariantMap>("extension");
        QTest::addColumn<QVariantMap>("expected");

        const QVariantMap empty;
        QTest::newRow("both empty") << empty << empty << empty;
        QTest::newRow("empty extension keeps base")
            << QVariantMap{{"a", 1}} << empty << QVariantMap{{"a", 1}};
        QTest::newRow("empty base takes extension")
            << empty << QVariantMap{{"a", 1}} << QVariantMap{{"a", 1}};
        // Key a is in both and takes "ext"; b and c are each in one map and are carried over.
        QTest::newRow("extension wins, base-only and extension-only kept")
            << QVariantMap{{"a", "base"}, {"b", "only base"}}
            << QVariantMap{{"a", "ext"}, {"c", "only ext"}}
            << QVariantMap{{"a", "ext"}, {"b", "only base"}, {"c", "only ext"}};
        // Lists are not joined: "en" and "de" disappear once the extension brings its own list.
        QTest::newRow("arrays replaced whole")
            << QVariantMap{{"l", QVariantList{"en", "de"}}}
            << QVariantMap{{"l", QVariantList{"fr"}}} << QVariantMap{{"l", QVariantList{"fr"}}};
        // At the first level y goes from 2 to 20, x stays and z is added. One level down, q
        // becomes "ext" while p and r come from one side each.
        QTest::newRow("nested dictionaries merged at every depth")
            << QVariantMap{{"d", QVariantMap{{"x", 1},
                                             {"y", 2},
                                             {"deep", QVariantMap{{"p", "base"}, {"q", "base"}}}}}}
            << QVariantMap{{"d", QVariantMap{{"y", 20},
                                             {"z", 30},
                                             {"deep", QVariantMap{{"q", "ext"}, {"r", "ext"}}}}}}
            << QVariantMap{
                   {"d",
                    QVariantMap{{"x", 1},
                                {"y", 20},
                                {"z", 30},
                                {"deep", QVariantMap{{"p", "base"}, {"q", "ext"}, {"r", "ext"}}}}}};
        QTest::newRow("dictionary replaces a text")
            << QVariantMap{{"k", "text"}} << QVariantMap{{"k", QVariantMap{{"a", 1}}}}
            << QVariantMap{{"k", QVariantMap{{"a", 1}}}};
        QTest::newRow("text replaces a dictionary")
            << QVariantMap{{"k", QVariantMap{{"a", 1}}}} << QVariantMap{{"k", "text"}}
            << QVariantMap{{"k", "text"}};
        // An empty dictionary does not clear the base one; merging it adds nothing, so a stays 1.
        QTest::newRow("empty dictionary merges to the base one")
            << QVariantMap{{"k", QVariantMap{{"a", 1}}}} << QVariantMap{{"k", QVariantMap{}}}
            << QVariantMap{{"k", QVariantMap{{"a", 1}}}};
        // The byte array is given its length of 2, because it starts with a zero byte and would
        // otherwise be read as an empty C string.
        QTest::newRow("types are kept")
            << QVariantMap{{"n", 1}} << QVariantMap{{"n", true}, {"b", QByteArray("\x00\x01", 2)}}
            << QVariantMap{{"n", true}, {"b", QByteArray("\x00\x01", 2)}};
    }

    void test_merge() {
        QFETCH(QVariantMap, base);
        QFETCH(QVariantMap, extension);
        QFETCH(QVariantMap, expected);
        // Qt maps share their data until one is written to, so these copies keep the old content
        // if the merge changed its arguments.
        const QVariantMap baseBefore = base;
        const QVariantMap extensionBefore = extension;
        QCOMPARE(DictionaryMerge::dictionaryByExtending(base, extension), expected);
        QCOMPARE(base, baseBefore);
        QCOMPARE(extension, extensionBefore);
    }
};

QTEST_GUILESS_MAIN(TestDictionaryMerge)
#include "tst_DictionaryMerge.moc"
