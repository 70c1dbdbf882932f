// The update package's signature check: real keys and signatures made with the
// openssl tool the way the release makes them, and the private checked copy.
#include "PackageSignature.h"
#include "UpdateTestKit.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using platform::PackageSignature;

// The keys, the package and its signatures are made once, and the rows then combine them by file
// name. Nothing under the test folder is edited in place except edited.deb and the private folder,
// which are made anew when a row needs them.
class tst_PackageSignature : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void checkedCopy_data();
    void checkedCopy();
    void missingPackageIsRefused();
    void digestInPiecesEqualsDigestWhole();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString emptyFolder(const QString& name) const;

    QTemporaryDir m_dir;
    // The bytes of package.deb, kept in memory as the source of the edited packages and as the
    // reference for the accepted copy.
    QByteArray m_package;
};

// Three key pairs: "release" makes the good signature, "other" makes a valid signature by the
// wrong signer, and "rsa" supplies a key of the wrong kind.
void tst_PackageSignature::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(kit::makeKeyPair(m_dir.path(), QStringLiteral("release")));
    QVERIFY(kit::makeKeyPair(m_dir.path(), QStringLiteral("other")));
    QVERIFY(kit::makeKeyPair(m_dir.path(), QStringLiteral("rsa"), QStringLiteral("rsa")));
    // More than one piece of the copy loop, and not a multiple of it.
    for (int i = 0; m_package.size() < 700 * 1024; ++i) {
        // Appends "0 1 2 3 ..." so that the content differs from place to place. The loop ends at
        // 716801 bytes, one more than 700 * 1024.
        m_package += QByteArray::number(i) + ' ';
    }
    QVERIFY(kit::writeFile(path("package.deb"), m_package));
    QVERIFY(kit::signLikeTheRelease(path("package.deb"), path("release.pem"), path("good.sig")));
    QVERIFY(kit::signLikeTheRelease(path("package.deb"), path("other.pem"), path("other.sig")));
    // A signature of the bytes themselves (not of their digest) is another scheme.
    QVERIFY(kit::tool(QStringLiteral("openssl"),
                      {"pkeyutl", "-sign", "-rawin", "-inkey", path("release.pem"), "-in",
                       path("package.deb"), "-out", path("raw.sig")}));
    // Makes sure that the good signature has the accepted length. Otherwise the rows that expect
    // "does not match" would be refused for their length before the signature was looked at.
    QCOMPARE(kit::readFile(path("good.sig")).size(), PackageSignature::SignatureSize);
}

// Removes the folder first, because the refusal rows require it to be empty afterwards and a file
// from an earlier row would fail them. Only the owner gets access.
QString tst_PackageSignature::emptyFolder(const QString& name) const {
    const QString folder = path(name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// In signatureEdit, "flip" changes one bit and "cut" drops the last byte, while any other text
// that is not empty replaces the signature altogether.
void tst_PackageSignature::checkedCopy_data() {
    QTest::addColumn<QByteArray>("package"); // empty: the good package
    QTest::addColumn<QString>("signatureFile");
    QTest::addColumn<QByteArray>("signatureEdit");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("refusal"); // empty: accepted

    // Null, not just empty: checkedCopy() takes a null package to mean the untouched package.deb.
    const QByteArray good;
    QByteArray flipped = m_package;
    // Changes the lowest bit of one byte well inside the package, leaving the size as it was.
    // Writing to the copy detaches it, so m_package keeps its bytes.
    flipped[100000] = char(flipped.at(100000) ^ 0x01);

    QTest::newRow("good") << good << "good.sig" << QByteArray() << "release.pub" << QString();
    QTest::newRow("one bit changed") << flipped << "good.sig" << QByteArray() << "release.pub"
                                     << "does not match";
    QTest::newRow("last byte cut off")
        << m_package.left(m_package.size() - 1) << "good.sig" << QByteArray() << "release.pub"
        << "does not match";
    QTest::newRow("one byte added")
        << m_package + 'x' << "good.sig" << QByteArray() << "release.pub"
        << "does not match";
    // QByteArray("") is empty but not null, so a file of zero bytes is really written and checked,
    // unlike with `good`.
    QTest::newRow("empty package") << QByteArray("") << "good.sig" << QByteArray() << "release.pub"
                                   << "does not match";
    QTest::newRow("signed by another key") << good << "other.sig" << QByteArray() << "release.pub"
                                           << "does not match";
    // Made with the right key, so what is refused here is the scheme and not the signer.
    QTest::newRow("signature of the bytes, not of their digest")
        << good << "raw.sig" << QByteArray() << "release.pub"
        << "does not match";
    QTest::newRow("signature one bit changed")
        << good << "good.sig" << QByteArray("flip") << "release.pub"
        << "does not match";
    QTest::newRow("signature too short") << good << "good.sig" << QByteArray("cut") << "release.pub"
                                         << "not 64";
    // With no file name the signature stays null and is refused for its length.
    QTest::newRow("signature empty") << good << "" << QByteArray() << "release.pub"
                                     << "not 64";
    // The text is 19 bytes long, so its length already rules it out.
    QTest::newRow("signature is text")
        << good << "" << QByteArray("<html>portal</html>") << "release.pub"
        << "not 64";
    QTest::newRow("key is RSA") << good << "good.sig" << QByteArray() << "rsa.pub"
                                << "not an Ed25519 key";
    // This file is valid PEM, but it holds a private key, and the check accepts only a public one.
    QTest::newRow("key is the private key") << good << "good.sig" << QByteArray() << "release.pem"
                                            << "not a PEM public key";
    QTest::newRow("key is garbage") << good << "good.sig" << QByteArray() << "good.sig"
                                    << "not a PEM public key";
}

void tst_PackageSignature::checkedCopy() {
    QFETCH(QByteArray, package);
    QFETCH(QString, signatureFile);
    QFETCH(QByteArray, signatureEdit);
    QFETCH(QString, key);
    QFETCH(QString, refusal);

    QString packagePath = path("package.deb");
    // isNull() and not isEmpty(), so that the empty package row gets its own file.
    if (!package.isNull()) {
        packagePath = path("edited.deb");
        QVERIFY(kit::writeFile(packagePath, package));
    }
    QByteArray signature =
        signatureFile.isEmpty() ? QByteArray() : kit::readFile(path(signatureFile));
    if (signatureEdit == "flip") {
        // The length stays the same, so the signature passes the length check and has to fail in
        // the comparison itself.
        signature[10] = char(signature.at(10) ^ 0x01);
    } else if (signatureEdit == "cut") {
        signature.chop(1);
    } else if (!signatureEdit.isEmpty()) {
        signature = signatureEdit;
    }
    // Emptied before the call, so whatever is found in it afterwards was put there by
    // makeCheckedCopy.
    const QString folder = emptyFolder(QStringLiteral("private"));

    QString error;
    const QString copy = PackageSignature::makeCheckedCopy(
        packagePath, signature, kit::readFile(path(key)), folder, &error);
    // A refusal must give a null path, the expected reason and an empty folder. Hidden entries are
    // listed too, so a partial copy under a dot name would be noticed.
    if (!refusal.isEmpty()) {
        QVERIFY(copy.isNull());
        QVERIFY2(error.contains(refusal), qPrintable(error));
        QVERIFY(QDir(folder)
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty()); // nothing left to install by mistake
        return;
    }
    QVERIFY2(!copy.isNull(), qPrintable(error));
    QCOMPARE(QFileInfo(copy).absolutePath(), QFileInfo(folder).absoluteFilePath());
    // Only the "good" row gets this far, which is why the copy can be compared with m_package
    // directly.
    QCOMPARE(kit::readFile(copy), m_package);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(copy).constData(), &st), 0);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so
    // the copy must be readable and writable by its owner and nothing more.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
}

// Signature and key are both good here, so the missing package is the only possible reason for the
// refusal.
void tst_PackageSignature::missingPackageIsRefused() {
    QString error;
    const QString copy = PackageSignature::makeCheckedCopy(
        path("no-such.deb"), kit::readFile(path("good.sig")), kit::readFile(path("release.pub")),
        emptyFolder(QStringLiteral("private")), &error);
    QVERIFY(copy.isNull());
    QVERIFY2(error.startsWith("cannot read the package"), qPrintable(error));
}

void tst_PackageSignature::digestInPiecesEqualsDigestWhole() {
    PackageSignature::Digest whole;
    whole.add(m_package.constData(), m_package.size());
    PackageSignature::Digest pieces;
    // 4093 is not a multiple of the 128-byte block of SHA-512, so pieces end in the middle of
    // blocks. The 716801 bytes make 175 full pieces and a last one of 526, which qMin keeps from
    // reading past the end.
    for (int at = 0; at < m_package.size(); at += 4093) {
        pieces.add(m_package.constData() + at, qMin(4093, m_package.size() - at));
    }
    // Both digests are compared with Qt's own SHA-512 and not just with each other, since two
    // equal results could share the same mistake.
    const QByteArray expected = QCryptographicHash::hash(m_package, QCryptographicHash::Sha512);
    QCOMPARE(whole.result(), expected);
    QCOMPARE(pieces.result(), expected);
}

QTEST_GUILESS_MAIN(tst_PackageSignature)
#include "tst_PackageSignature.moc"
