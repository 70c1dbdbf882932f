/*
 * Checks where platform::TemporaryDirectory puts its private folder, whom it refuses, and how it
 * writes files there. Each test arranges an environment and a file system state, asks for the
 * folder, then inspects the result with lstat. Most of the work happens below a runtime folder
 * that belongs to the test object; the cases without one move to a session folder or to a real
 * entry in /tmp, which has to be cleared before and after use. Refusals are expected as a null
 * path with an error text. Cases with a folder of another user run only as root.
 */
#include "TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <utility>

#include <sys/stat.h>
#include <unistd.h>

class TestTemporaryDirectory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this before each test function and again before each data row, so a test may
    // change the environment and the folder without harm to the next one's runtime folder.
    void init();
    void createdUnderRuntimeFolderPrivate();
    void wideModeRepaired();
    void otherOwnerRefused();
    void symbolicLinkRefused();
    void withoutRuntimeFolder_data();
    void withoutRuntimeFolder();
    void fallbackInTmpTakenByAnotherIsRefused_data();
    void fallbackInTmpTakenByAnotherIsRefused();
    void subfolderIsPrivate();
    void atomicWrite();
    void atomicWriteFailsCleanly();

private:
    // Permission bits of the entry itself, or -1 if it can't be read. lstat does not follow a
    // link, so a link is never mistaken for the folder behind it. The mask keeps the set-id and
    // sticky bits too, so a comparison with 0700 also fails when one of those is set.
    static int modeOf(const QString& path) {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777)
                                                                      : -1;
    }
    // The name ends in the effective user's number, so user 1000 gets a path ending in "-1000". It
    // has to match the name that TemporaryDirectory builds, because the tests compare the two.
    static QString tmpFallback() {
        return QStringLiteral("/tmp/vaz.urozereder.udu.vav-%1").arg(::geteuid());
    }
    // The order matters when the entry is a link: remove() takes away the link itself, whereas
    // removeRecursively() on it would empty the folder it points to. On a real folder remove()
    // fails and the second call does the work.
    static void removeTmpFallback() {
        QFile::remove(tmpFallback());
        QDir(tmpFallback()).removeRecursively();
    }
    // Created once and shared by all tests. QTemporaryDir makes it for the current user with mode
    // 0700, as a real runtime folder would be.
    QTemporaryDir m_runtime;
    QTemporaryDir m_session; // HOME and XDG_CACHE_HOME of the cases without a runtime folder
};

void TestTemporaryDirectory::init() {
    QVERIFY(m_runtime.isValid());
    QVERIFY(m_session.isValid());
    // Set again each time because the tests without a runtime folder unset or replace it.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    // The first call removes a folder left by the previous test, the second a link such as the one
    // symbolicLinkRefused() leaves.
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
    // An explicit chmod is needed because the mode of a folder made by mkpath() depends on the
    // umask: with 022 it would be 0755, not 0777.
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
    // Root could still use the folder after this, so the refusal has to come from comparing owners
    // and not from a failed access.
    QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
    QString error;
    QVERIFY(platform::TemporaryDirectory::path(&error).isNull());
    QVERIFY2(error.contains(QStringLiteral("another user")), qPrintable(error));
}

void TestTemporaryDirectory::symbolicLinkRefused() {
    QTemporaryDir elsewhere;
    const QString path = m_runtime.path() + QStringLiteral("/vaz.urozereder.udu.vav");
    // The target exists and belongs to the current user, so being a link is the only ground for
    // refusing it.
    QVERIFY(QFile::link(elsewhere.path(), path));
    QString error;
    QVERIFY(platform::TemporaryDirectory::path(&error).isNull());
    QVERIFY(!error.isEmpty());
}

// In these rows "S/" stands for the session folder and "TMP" for tmpFallback(); the test replaces
// both. The link row falls through to /tmp instead of failing, since another place is still left
// to try.
void TestTemporaryDirectory::withoutRuntimeFolder_data() {
    // What the session gives (absent: not set), what is in the way, and where the folder is.
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<QString>("cacheHome");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("obstacle"); // "link": the cache's entry is a link elsewhere
    QTest::addColumn<QString>("expected");
    // A null text, which the test tells apart from an empty one with isNull() and turns into an
    // unset variable.
    const QString absent;
    QTest::newRow("no runtime folder: the cache folder")
        << absent << "S/cache"
        << "S/home" << QString() << "S/cache/vaz.urozereder.udu.vav/run";
    QTest::newRow("a relative runtime folder counts as none")
        << "run/user"
        << "S/cache"
        << "S/home" << QString() << "S/cache/vaz.urozereder.udu.vav/run";
    QTest::newRow("su kept another user's runtime folder")
        << "S/foreign"
        << "S/cache"
        << "S/home" << QString() << "S/cache/vaz.urozereder.udu.vav/run";
    QTest::newRow("no cache home: ~/.cache, made private")
        << absent << absent << "S/home" << QString() << "S/home/.cache/vaz.urozereder.udu.vav/run";
    QTest::newRow("the cache's entry is a link: a folder of our own in /tmp") << absent << "S/cache"
                                                                              << "S/home"
                                                                              << "link"
                                                                              << "TMP";
    QTest::newRow("neither cache nor home: a folder of our own in /tmp")
        << absent << absent << absent << QString() << "TMP";
    // The part after the session folder is already 1 + 80 + 27 = 108 characters, with 27 for
    // "/vaz.urozereder.udu.vav/run". Linux gives a local socket's name 108 bytes including the
    // ending zero, so no file in there could serve as one.
    QTest::newRow("a cache folder too deep for a local socket's name: /tmp")
        << absent << "S/" + QString(80, QLatin1Char('c')) << "S/home" << QString() << "TMP";
}

void TestTemporaryDirectory::withoutRuntimeFolder() {
    QFETCH(QString, runtime);
    QFETCH(QString, cacheHome);
    QFETCH(QString, home);
    QFETCH(QString, obstacle);
    QFETCH(QString, expected);
    const QString session = m_session.path();
    // Takes its argument by value, so the fetched row stays as it was. A text without "S/", such
    // as "run/user", passes unchanged and stays relative.
    const auto inSession = [&](QString value) {
        return value.replace(QStringLiteral("S/"), session + QLatin1Char('/'));
    };
    if (runtime == QLatin1String("S/foreign")) {
        if (::geteuid() != 0) {
            QSKIP("a folder of another user needs root to make");
        }
        QVERIFY(QDir().mkpath(inSession(runtime)));
        QVERIFY(::chown(QFile::encodeName(inSession(runtime)).constData(), 65534, 65534) == 0);
    }
    for (const auto& variable :
         {std::make_pair("XDG_RUNTIME_DIR", runtime), std::make_pair("XDG_CACHE_HOME", cacheHome),
          std::make_pair("HOME", home)}) {
        if (variable.second.isNull()) {
            qunsetenv(variable.first);
        } else {
            qputenv(variable.first, QFile::encodeName(inSession(variable.second)));
        }
    }
    // The parents must exist before the link below can be made in S/cache. S/home/.cache is left
    // out on purpose of the setup, so path() has to create it.
    QDir().mkpath(inSession(QStringLiteral("S/cache")));
    QDir().mkpath(inSession(QStringLiteral("S/home")));
    QTemporaryDir elsewhere;
    if (obstacle == QLatin1String("link")) {
        QVERIFY(QFile::link(elsewhere.path(),
                            inSession(QStringLiteral("S/cache/vaz.urozereder.udu.vav"))));
    }
    // A leftover in /tmp would decide the result. A failed check returns from the function at
    // once, so this also clears what an earlier failed row could not.
    removeTmpFallback();

    QString error;
    const QString path = platform::TemporaryDirectory::path(&error);
    const QString wanted = expected == QLatin1String("TMP") ? tmpFallback() : inSession(expected);
    QCOMPARE(path, wanted);
    QCOMPARE(modeOf(path), 0700);
    struct stat st;
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(st.st_uid, ::geteuid());
    // In the /tmp case the parent is /tmp itself, whose mode is not ours to judge.
    if (expected != QLatin1String("TMP")) {
        QCOMPARE(modeOf(QFileInfo(path).path()), 0700); // the bundle identifier's folder
    }
    if (home == QLatin1String("S/home") && cacheHome.isNull()) {
        QCOMPARE(modeOf(inSession(QStringLiteral("S/home/.cache"))), 0700);
    }
    // Nothing was made behind the link.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
    QCOMPARE(platform::TemporaryDirectory::path(), path); // a second call keeps it
    QVERIFY(platform::TemporaryDirectory::writeAtomically(path + QStringLiteral("/auth.txt"), "x",
                                                          0600));
    removeTmpFallback();
    // Makes the next row start without the cache, home and link of this one. Links inside are
    // removed, not followed.
    QDir(session).removeRecursively();
    QDir().mkpath(session);
}

void TestTemporaryDirectory::fallbackInTmpTakenByAnotherIsRefused_data() {
    QTest::addColumn<QString>("taken"); // how someone else was there first
    QTest::newRow("a folder of another user") << "folder";
    QTest::newRow("a link to a folder elsewhere") << "link";
}

void TestTemporaryDirectory::fallbackInTmpTakenByAnotherIsRefused() {
    QFETCH(QString, taken);
    // With all three unset, /tmp is the last place left, so an obstacle there has to end in a
    // refusal and not in another fallback.
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("HOME");
    removeTmpFallback();
    QTemporaryDir elsewhere;
    if (taken == QLatin1String("folder")) {
        if (::geteuid() != 0) {
            QSKIP("a folder of another user needs root to make");
        }
        QVERIFY(QDir().mkpath(tmpFallback()));
        QVERIFY(::chown(QFile::encodeName(tmpFallback()).constData(), 65534, 65534) == 0);
    } else {
        // The link leads to a folder of the current user, so a check of the target's owner alone
        // would accept it.
        QVERIFY(QFile::link(elsewhere.path(), tmpFallback()));
    }
    QString error;
    QVERIFY(platform::TemporaryDirectory::path(&error).isNull());
    QVERIFY(!error.isEmpty());
    // Nothing was written where the other pointed.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
    removeTmpFallback();
}

void TestTemporaryDirectory::subfolderIsPrivate() {
    const QString path = platform::TemporaryDirectory::subfolder(QStringLiteral("probe"));
    QCOMPARE(path, m_runtime.path() + QStringLiteral("/vaz.urozereder.udu.vav/probe"));
    QCOMPARE(modeOf(path), 0700);
    QVERIFY(QDir(path).removeRecursively());
    // The real folder had to go first, as a link can't be made over it. The link's target is a
    // valid folder of ours, yet the result must be null.
    QVERIFY(QFile::link(m_runtime.path(), path));
    QVERIFY(platform::TemporaryDirectory::subfolder(QStringLiteral("probe")).isNull());
}

void TestTemporaryDirectory::atomicWrite() {
    const QString dir = platform::TemporaryDirectory::path();
    const QString file = dir + QStringLiteral("/auth.txt");
    QVERIFY(platform::TemporaryDirectory::writeAtomically(file, "one\ntwo", 0600));
    QCOMPARE(modeOf(file), 0600);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("one\ntwo"));
    // Closed so that the next open() looks the name up again; a handle kept open could still show
    // the replaced file.
    f.close();
    // Replacing keeps the mode and leaves no temporary file behind.
    QVERIFY(platform::TemporaryDirectory::writeAtomically(file, "three", 0600));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("three"));
    // The Hidden filter makes a leftover temporary file show up even if its name starts with a
    // dot.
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
    // The parent folder does not exist, and writing must fail instead of creating it.
    QVERIFY(!platform::TemporaryDirectory::writeAtomically(dir + QStringLiteral("/missing/file"),
                                                           "x", 0600, &error));
}

QTEST_APPLESS_MAIN(TestTemporaryDirectory)
#include "tst_temporarydirectory.moc"
