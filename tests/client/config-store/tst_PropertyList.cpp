/*
 * Checks that property lists in XML and binary form are read into the same typed values, and that
 * unusable input gives an invalid QVariant. One XML sample feeds the positive tests: it is read
 * directly, converted by an external tool, or written back by PropertyList, and each result goes
 * through the same checker. The negative cases are table rows run by a single test. Files live in
 * a temporary directory made anew in each test run, so no test sees another's input.
 */
#include "PropertyList.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using platform::PropertyList;

namespace {
// Holds one entry per value type, plus the awkward cases: non-ASCII text, an escaped ampersand, an
// empty string, empty containers and deep nesting. The checker compares against these exact values
// and the count of 12 top-level keys, so both must change together.
const QByteArray sampleXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "    <key>text</key><string>Grüße &amp; more</string>\n"
    "    <key>empty</key><string></string>\n"
    "    <key>yes</key><true/>\n"
    "    <key>no</key><false/>\n"
    "    <key>count</key><integer>42</integer>\n"
    "    <key>negative</key><integer>-7</integer>\n"
    "    <key>ratio</key><real>2.5</real>\n"
    "    <key>when</key><date>2021-03-04T05:06:07Z</date>\n"
    "    <key>bytes</key><data>AAEC/w==</data>\n"
    "    <key>list</key><array><string>en</string><integer>1</integer><array/></array>\n"
    "    "
    "<key>nested</key><dict><key>inner</key><dict><key>deep</key><string>x</string></dict></dict>\n"
    "    <key>emptyDict</key><dict/>\n"
    "</dict>\n"
    "</plist>\n";

// QVERIFY returns from the function it stands in, so a failed open is recorded as a test failure
// but the caller carries on. The QFile destructor closes and flushes the file on return, so a
// reader started afterwards finds the full content.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

class TestPropertyList : public QObject {
    Q_OBJECT

private:
    // Not a slot, so QtTest does not run it as a test of its own. Types are compared before values
    // because QVariant converts silently: a count kept as the string "42" would still pass
    // toLongLong().
    static void checkSample(const QVariant& result) {
        QVERIFY(result.isValid());
        QCOMPARE(result.userType(), int(QMetaType::QVariantMap));
        const QVariantMap map = result.toMap();
        QCOMPARE(map.value("text").userType(), int(QMetaType::QString));
        QCOMPARE(map.value("text").toString(), QStringLiteral("Grüße & more"));
        QCOMPARE(map.value("empty").toString(), QString(""));
        QCOMPARE(map.value("yes").userType(), int(QMetaType::Bool));
        QCOMPARE(map.value("yes").toBool(), true);
        QCOMPARE(map.value("no").toBool(), false);
        QCOMPARE(map.value("count").userType(), int(QMetaType::LongLong));
        QCOMPARE(map.value("count").toLongLong(), 42LL);
        QCOMPARE(map.value("negative").toLongLong(), -7LL);
        QCOMPARE(map.value("ratio").userType(), int(QMetaType::Double));
        QCOMPARE(map.value("ratio").toDouble(), 2.5);
        QCOMPARE(map.value("when").userType(), int(QMetaType::QDateTime));
        QCOMPARE(map.value("when").toDateTime(),
                 QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC));
        QCOMPARE(map.value("bytes").userType(), int(QMetaType::QByteArray));
        // The sample's base64 text AAEC/w== decodes to the four bytes 00 01 02 ff, which include a
        // zero byte that must not end the data.
        QCOMPARE(map.value("bytes").toByteArray(), QByteArray::fromHex("000102ff"));
        const QVariantList list = map.value("list").toList();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(0).toString(), QStringLiteral("en"));
        QCOMPARE(list.at(1).toLongLong(), 1LL);
        // An empty array must stay a list and not turn into an invalid value.
        QCOMPARE(list.at(2).userType(), int(QMetaType::QVariantList));
        QCOMPARE(map.value("nested").toMap().value("inner").toMap().value("deep").toString(),
                 QStringLiteral("x"));
        QCOMPARE(map.value("emptyDict").userType(), int(QMetaType::QVariantMap));
        // Catches lost keys that the lines above let through: a missing "no" would also read as
        // false, and a missing "empty" as an empty string.
        QCOMPARE(map.size(), 12);
    }

private Q_SLOTS:
    void test_readsXml() {
        QTemporaryDir dir;
        const QString path = dir.filePath("sample.plist");
        writeFile(path, sampleXml);
        checkSample(PropertyList::readFile(path));
    }

    void test_readsBinaryMadeByPlistutil() {
        QTemporaryDir dir;
        const QString xml = dir.filePath("sample.plist");
        const QString binary = dir.filePath("sample.bin.plist");
        writeFile(xml, sampleXml);
        QProcess plistutil;
        // Needs the plistutil program on the search path. If it cannot start, waitForFinished()
        // returns false and the test fails there.
        plistutil.start("plistutil", {"-i", xml, "-o", binary, "-f", "bin"});
        QVERIFY(plistutil.waitForFinished(20000));
        QCOMPARE(plistutil.exitCode(), 0);
        QFile file(binary);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Makes sure the tool really wrote the binary form. Otherwise the check below could pass
        // on XML and say nothing about the binary reader.
        QVERIFY(file.readAll().startsWith("bplist00"));
        checkSample(PropertyList::readFile(binary));
    }

    void test_writtenFormsReadBack() {
        QTemporaryDir dir;
        const QString xml = dir.filePath("sample.plist");
        writeFile(xml, sampleXml);
        const QVariantMap original = PropertyList::readFile(xml).toMap();
        // Going through fromData() checks the writer and the in-memory reader together. The
        // original was read from a file, so a type lost on writing shows up as a mismatch with the
        // sample.
        checkSample(PropertyList::fromData(PropertyList::toXml(original)));
        const QByteArray binary = PropertyList::toBinary(original);
        QVERIFY(binary.startsWith("bplist00"));
        checkSample(PropertyList::fromData(binary));
    }

    void test_invalidInputs_data() {
        QTest::addColumn<QByteArray>("content");
        // Tells the first two rows apart: both have empty content, but only the second creates a
        // file.
        QTest::addColumn<bool>("createFile");
        QTest::newRow("missing file") << QByteArray() << false;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("not a plist") << QByteArray("hello, world\n") << true;
        QTest::newRow("truncated xml") << sampleXml.left(sampleXml.size() / 2) << true;
        // Eight bytes of signature and three more, so the header looks right but the rest of the
        // structure is absent.
        QTest::newRow("truncated binary") << QByteArray("bplist00\xd1\x01\x02", 11) << true;
        // This row and the next are well-formed property lists. They are refused because the
        // top-level value has to be a dictionary.
        QTest::newRow("array at the top")
            << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a"
                          "</string></array></plist>")
            << true;
        QTest::newRow("string at the top")
            << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><string>a</string>"
                          "</plist>")
            << true;
    }

    void test_invalidInputs() {
        QFETCH(QByteArray, content);
        QFETCH(bool, createFile);
        QTemporaryDir dir;
        const QString path = dir.filePath("input.plist");
        if (createFile) {
            writeFile(path, content);
        }
        QVERIFY(!PropertyList::readFile(path).isValid());
    }

    void test_emptyDictionaryIsValid() {
        QTemporaryDir dir;
        const QString path = dir.filePath("empty.plist");
        writeFile(path, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
        const QVariant result = PropertyList::readFile(path);
        // An invalid QVariant also converts to an empty map, so validity is checked first to tell
        // an empty dictionary from a failed read.
        QVERIFY(result.isValid());
        QVERIFY(result.toMap().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPropertyList)
#include "tst_PropertyList.moc"
