/*
 * Checks two identifier generators: a UUID derived from the machine id file and a random device
 * id. The UUID tests write a machine id into a temporary directory and point PlatformUUID at it,
 * then call StringAddition, which must follow that process-wide path. The device id test relies on
 * shape and statistics alone.
 */
#include "PlatformUUID.h"
#include "StringAddition.h"

#include "BundleFixture.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using platform::PlatformUUID;

class TestStringAddition : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls this after every test and every data row. Without it, the path into an already
    // deleted temporary directory would carry over to the next test.
    void cleanup() { PlatformUUID::setMachineIdPath(QString()); }

    void test_hardwareUUID_data() {
        QTest::addColumn<QByteArray>("machineId");
        QTest::addColumn<bool>("valid");
        // A valid id has 32 hex digits, in either case, with or without a line feed. The last row
        // has the right length but ends in "g".
        QTest::newRow("usual file") << QByteArray("0123456789abcdef0123456789abcdef\n") << true;
        QTest::newRow("upper case, no line feed")
            << QByteArray("0123456789ABCDEF0123456789ABCDEF") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not initialised") << QByteArray("uninitialized\n") << false;
        QTest::newRow("too short") << QByteArray("0123456789abcdef\n") << false;
        QTest::newRow("not hex") << QByteArray("0123456789abcdef0123456789abcdeg\n") << false;
    }

    void test_hardwareUUID() {
        QFETCH(QByteArray, machineId);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        const QString path = dir.filePath("machine-id");
        QVERIFY(BundleFixture::write(path, machineId));
        PlatformUUID::setMachineIdPath(path);
        const QString uuid = StringAddition::hardwareUUID();
        if (!valid) {
            QVERIFY(uuid.isNull());
            return;
        }
        // The fixed 8 and the [89AB] are the version and variant digits of a version 8 UUID, the
        // version for custom layouts.
        static const QRegularExpression shape(
            "^[0-9A-F]{8}-[0-9A-F]{4}-8[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
        QVERIFY2(shape.match(uuid).hasMatch(), qPrintable(uuid));
        QCOMPARE(StringAddition::hardwareUUID(), uuid); // stable
        const QString raw = QString::fromLatin1(machineId.trimmed()).toUpper();
        // The raw machine id must not show through: its first 12 digits, here 0123456789AB, may
        // not appear in the UUID once the dashes are gone.
        QVERIFY(!QString(uuid).remove('-').contains(raw.left(12)));
        // Another application on the same machine gets another value.
        QVERIFY(PlatformUUID::forApplication("org.example.other") != uuid);
    }

    void test_hardwareUUIDDependsOnTheMachine() {
        QTemporaryDir dir;
        const QString path = dir.filePath("machine-id");
        QVERIFY(BundleFixture::write(path, "0123456789abcdef0123456789abcdef\n"));
        PlatformUUID::setMachineIdPath(path);
        const QString first = StringAddition::hardwareUUID();
        // Only the last digit changes and the path is not set again, so the result must come from
        // a fresh read of the file, not from a cached value.
        QVERIFY(BundleFixture::write(path, "0123456789abcdef0123456789abcdee\n"));
        QVERIFY(StringAddition::hardwareUUID() != first);
        PlatformUUID::setMachineIdPath(dir.filePath("missing"));
        QVERIFY(StringAddition::hardwareUUID().isNull());
    }

    void test_randomDeviceID() {
        static const QRegularExpression shape("^[0-9A-Z]{32}MAC2$");
        QSet<QString> seen;
        QSet<QChar> symbols;
        for (int i = 0; i < 200; ++i) {
            const QString id = StringAddition::randomDeviceID();
            QCOMPARE(id.size(), 36);
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
            // The suffix is left out, as it would add M, A, C and 2 to the set whatever the
            // generator does.
            for (const QChar c : id.left(32)) {
                symbols.insert(c);
            }
        }
        QCOMPARE(seen.size(), 200);
        QCOMPARE(symbols.size(), 36); // every symbol turns up in 6400 draws
    }
};

QTEST_GUILESS_MAIN(TestStringAddition)
#include "tst_StringAddition.moc"
