/*
 * Checks how a machine's model name is put together from firmware files. The data-driven test
 * writes the files below a temporary root, in the places they have on Linux, and passes that root
 * to HardwareModel::modelIdentifier(), so the result does not depend on the real hardware. The
 * last test asks ZRDevice about the machine it runs on and can check only the form of the answer.
 */
#include "HardwareModel.h"
#include "ZRDevice.h"

#include <QtTest>

using platform::HardwareModel;

class tst_ZRDevice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modelFromFirmwareFiles_data();
    void modelFromFirmwareFiles();
    void thisMachine();
};

namespace {
// Creates the parent folders first, because the temporary root starts out empty. If that fails,
// opening the file fails too and the result is false.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
} // namespace

// Firmware files as the kernel shows them (a null value: no such file).
void tst_ZRDevice::modelFromFirmwareFiles_data() {
    QTest::addColumn<QByteArray>("vendor");
    QTest::addColumn<QByteArray>("product");
    QTest::addColumn<QByteArray>("deviceTree");
    QTest::addColumn<QString>("model");
    const QByteArray none;
    QTest::newRow("vendor and product") << QByteArray("Dell Inc.\n") << QByteArray("XPS 13 9370\n")
                                        << none << "Dell Inc. XPS 13 9370";
    // The product already begins with the vendor, so the vendor is not put in front again: no
    // "QEMU QEMU Standard PC".
    QTest::newRow("product that names its vendor")
        << QByteArray("QEMU\n") << QByteArray("QEMU Standard PC (Q35 + ICH9, 2009)\n") << none
        << "QEMU Standard PC (Q35 + ICH9, 2009)";
    // A vendor that is only filler text is dropped, and the product stands alone.
    QTest::newRow("placeholder vendor") << QByteArray("To Be Filled By O.E.M.\n")
                                        << QByteArray("B450M Pro4\n") << none << "B450M Pro4";
    QTest::newRow("placeholder product, no device tree")
        << QByteArray("System manufacturer\n") << QByteArray("System Product Name\n") << none << "";
    // Device tree texts end with a zero byte, which must not reach the name: 30 characters and the
    // zero make 31.
    QTest::newRow("board with a device tree")
        << none << none << QByteArray("Raspberry Pi 4 Model B Rev 1.4\0", 31)
        << "Raspberry Pi 4 Model B Rev 1.4";
    QTest::newRow("DMI before the device tree")
        << QByteArray("LENOVO\n") << QByteArray("20HRCTO1WW\n") << QByteArray("Board\0", 6)
        << "LENOVO 20HRCTO1WW";
    // The escape byte and the tab each turn into a blank; the printable rest of the sequence,
    // "[31m", stays.
    QTest::newRow("control characters become blanks")
        << none << QByteArray("Model\x1b[31m\tX\n") << none << "Model [31m X";
    QTest::newRow("an overlong file is no name") << none << QByteArray(4096, 'x') << none << "";
    QTest::newRow("nothing at all") << none << none << none << "";
}

void tst_ZRDevice::modelFromFirmwareFiles() {
    QFETCH(QByteArray, vendor);
    QFETCH(QByteArray, product);
    QFETCH(QByteArray, deviceTree);
    QFETCH(QString, model);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Tests for null rather than empty, so a row could also describe a file that exists without
    // content.
    if (!vendor.isNull()) {
        QVERIFY(writeFile(root.filePath("sys/class/dmi/id/sys_vendor"), vendor));
    }
    if (!product.isNull()) {
        QVERIFY(writeFile(root.filePath("sys/class/dmi/id/product_name"), product));
    }
    if (!deviceTree.isNull()) {
        QVERIFY(writeFile(root.filePath("proc/device-tree/model"), deviceTree));
    }
    QCOMPARE(HardwareModel::modelIdentifier(root.path()), model);
}

void tst_ZRDevice::thisMachine() {
    // Whatever this machine's firmware says, the answer is one clean line and
    // the error stays untouched.
    platform::Error error = platform::Error::withDescription("untouched", 1, "kept");
    const QString model = ZRDevice::modelIdentifierWithError(&error);
    // An unknown model is an empty text, never a null one; comparing with "" would not show the
    // difference.
    QVERIFY(!model.isNull());
    // simplified() trims the ends and reduces inner whitespace to single blanks, so equality rules
    // out line breaks, tabs and double blanks.
    QCOMPARE(model, model.simplified());
    QCOMPARE(error.domain(), QString("untouched"));
    qInfo("model identifier: '%s'", qPrintable(model));
}

QTEST_GUILESS_MAIN(tst_ZRDevice)
#include "tst_ZRDevice.moc"
