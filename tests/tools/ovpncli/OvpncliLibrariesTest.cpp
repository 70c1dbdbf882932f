// ovpncli runs as root: it loads nothing but the C library (and, in the
// sanitizer build, the sanitizers' runtimes), Qt above all not.
#include <QProcess>
#include <QtTest>

// Runs ldd on the bundled ovpncli and checks the listing twice: as a whole for any trace of Qt,
// then line by line against a list of permitted name fragments.
class OvpncliLibrariesTest : public QObject {
    Q_OBJECT
private slots:
    void test_loadsNoQtAndOnlyTheRuntimes();
};

void OvpncliLibrariesTest::test_loadsNoQtAndOnlyTheRuntimes() {
    const QString ovpncli = QStringLiteral(VPN_BUNDLE_DIR "/Contents/Resources/ovpncli");
    QVERIFY(QFile::exists(ovpncli));
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {ovpncli});
    QVERIFY(ldd.waitForFinished(60000));
    QCOMPARE(ldd.exitCode(), 0);
    const QByteArray listing = ldd.readAllStandardOutput();
    // Searches whole lines in lower case, so "qt" in a resolved path fails too, not just in a
    // library name.
    QVERIFY(!listing.toLower().contains("qt"));
    const QList<QByteArray> runtimes = {
        "linux-vdso.so", "ld-linux", "libc.so", "libm.so", "libstdc++.so", "libgcc_s.so",
        // the sanitizer build's own
        "libasan.so", "libubsan.so", "libclang_rt", "libdl.so", "libpthread.so", "librt.so"};
    QStringList loaded;
    for (const QByteArray& line : listing.trimmed().split('\n')) {
        // For "libc.so.6 => /lib/libc.so.6 (0x...)" this keeps "libc.so.6"; the loader's line
        // starts with a full path, hence the substring match below.
        const QByteArray name = line.trimmed().split(' ').first();
        loaded << QString::fromUtf8(name);
        bool known = false;
        for (const QByteArray& runtime : runtimes)
            known = known || name.contains(runtime);
        QVERIFY2(known, listing.constData());
    }
    // A listing without the C library fails here, even if each line was known.
    QVERIFY2(loaded.filter("libc.so").size() == 1, listing.constData());
}

QTEST_GUILESS_MAIN(OvpncliLibrariesTest)
#include "OvpncliLibrariesTest.moc"
