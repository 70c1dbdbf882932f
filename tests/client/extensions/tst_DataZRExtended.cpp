/*
 * Checks the conversion of bytes to lower-case hex text, two digits per byte, with an optional
 * separator between the bytes. Each row goes through the variant with a separator; rows whose
 * separator is null or empty also go through the plain variant, which must agree.
 */
#include "DataZRExtended.h"

#include <QtTest>

class TestDataZRExtended : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void test_hexString_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("hex"); // null: nil
        // clang-format off
        QTest::newRow("colon") << QByteArray("\x0a\xff", 2) << ":" << "0a:ff";
        QTest::newRow("no separator") << QByteArray("\x0a\xff", 2) << QString() << "0aff";
        // The length is given because the first byte is zero and would otherwise end the literal.
        QTest::newRow("empty separator") << QByteArray("\x00\x10", 2) << "" << "0010";
        // Three bytes take two separators: none follows the last byte.
        QTest::newRow("long separator") << QByteArray("\x01\x02\x03", 3) << " - " << "01 - 02 - 03";
        QTest::newRow("one byte") << QByteArray("\xab", 1) << ":" << "ab";
        QTest::newRow("empty data") << QByteArray() << ":" << QString();
        QTest::newRow("empty data, no separator") << QByteArray() << QString() << QString();
        // clang-format on
    }

    void test_hexString() {
        QFETCH(QByteArray, data);
        QFETCH(QString, separator);
        QFETCH(QString, hex);
        const QString text = DataZRExtended::hexStringWithSeparator(data, separator);
        QCOMPARE(text, hex);
        // The comparison above accepts an empty string for a null one. Empty data must give null,
        // so that is checked separately.
        QCOMPARE(text.isNull(), hex.isNull());
        if (separator.isEmpty()) {
            QCOMPARE(DataZRExtended::hexString(data), hex);
            QCOMPARE(DataZRExtended::hexString(data).isNull(), hex.isNull());
        }
    }
};

QTEST_GUILESS_MAIN(TestDataZRExtended)
#include "tst_DataZRExtended.moc"
