#include "TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestTemporaryDirectory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void createdUnderRuntimeFolderPrivate();
    void wideModeRepaired();
    void otherOwnerRefused();
    void symbolicLinkRefused();
    void noRuntimeFolder();
    void atomicWrite();
    void atomicWriteFailsCleanly();

private:
    static int modeOf(const QString& path) {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777)
                                                                      : -1;
    }
    QTemporaryDir m_runtime;
};

void TestTemporaryDirectory::init() {
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    QDir(m_runtime.path() + QStringLiteral("/vaz.urozereder.udu.vav")).removeRecursively();
    QFile::remove(m_runtime.path() + QStringLiteral("/vaz.urozereder.udu.vav"));
}

void TestTemporaryDirectory::createdUnderRuntimeFolderPrivate() {
    const QString path = platform::TemporaryDirectory::path();
    QCOMPARE(path, m_runtime.path() + QStringLiteral("/vaz.urozereder.udu.vav"));
    QCOMPARE(modeOf(path), 0700);
    QCOMPARE(platform::TemporaryDirectory::path(), path); // a second call keeps it
}

void TestTemporaryDirectory::wideModeRepaired() {
    const QString path = m_runtime.path() + QStringLiteral("/vaz.urozereder.udu.vav");
    QVERIFY(QDir().mkpath(path));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);
    QCOMPARE(platform::TemporaryDirectory::path(), path);
    QCOMPARE(modeOf(path), 0700);
}

void TestTemporaryDirectory::otherOwnerRefused() {
    if (::geteuid() != 0) {
        QSKIP("changing a folder's owner needs root");
    }
    const QString path = m_runtime.path() + QStringLiteral("/vaz.urozereder.udu.vav");
    QVERIFY(QDir().mkpath(path));
    QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
    QString error;
    QVERIFY(platform::TemporaryDirectory::path(&error).isNull());
    QVERIFY2(error.contains(QStringLiteral("another user")), qPrintable(error));
}

void TestTemporaryDirectory::symbolicLinkRefused() {
    QTemporaryDir elsewhere;
    const QString path = m_runtime.path() + QStringLiteral("/vaz.urozereder.udu.vav");
    QVERIFY(QFile::link(elsewhere.path(), path));
    QString error;
    QVERIFY(platform::TemporaryDirectory::path(&error).isNull());
    QVERIFY(!error.isEmpty());
}

void TestTemporaryDirectory::noRuntimeFolder() {
    qunsetenv("XDG_RUNTIME_DIR");
    QString error;
    QVERIFY(platform::TemporaryDirectory::path(&error).isNull());
    QVERIFY(!error.isEmpty());
}

void TestTemporaryDirectory::atomicWrite() {
    const QString dir = platform::TemporaryDirectory::path();
    const QString file = dir + QStringLiteral("/auth.txt");
    QVERIFY(platform::TemporaryDirectory::writeAtomically(file, "one\ntwo", 0600));
    QCOMPARE(modeOf(file), 0600);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("one\ntwo"));
    f.close();
    // Replacing keeps the mode and leaves no temporary file behind.
    QVERIFY(platform::TemporaryDirectory::writeAtomically(file, "three", 0600));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("three"));
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("auth.txt")});
}

void TestTemporaryDirectory::atomicWriteFailsCleanly() {
    const QString dir = platform::TemporaryDirectory::path();
    // A folder in the way of the final name: the move fails and nothing is left.
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/blocked/inner")));
    QString error;
    QVERIFY(!platform::TemporaryDirectory::writeAtomically(dir + QStringLiteral("/blocked"), "x",
                                                           0600, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(!platform::TemporaryDirectory::writeAtomically(dir + QStringLiteral("/missing/file"),
                                                           "x", 0600, &error));
}

QTEST_APPLESS_MAIN(TestTemporaryDirectory)
#include "tst_temporarydirectory.moc"
