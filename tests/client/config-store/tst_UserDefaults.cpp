/*
 * Checks a settings store that keeps each domain in its own INI file and converts values according
 * to the getter used. Objects are cheap handles: tests write through one and read through another,
 * since a change must be visible to other objects for the same domain at once. All files go below
 * a temporary configuration directory, which is set up before the first test, and the main test
 * domain is emptied before each test. The remaining tests cover threads, removal and the choice of
 * domain.
 */
#include "Bundle.h"
#include "BundleFixture.h"
#include "UserDefaults.h"

#include <QtTest>

#include <thread>

using platform::UserDefaults;

class TestUserDefaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before init() and any test. The variable has to be set before a UserDefaults
    // object is used, or the tests would write into the user's real configuration directory.
    void initTestCase() {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
    }

    // Also runs before every data row, so a row of the type table cannot read the value its
    // predecessor stored under the same key.
    void init() {
        UserDefaults("org.example.defaults").removePersistentDomain("org.example.defaults");
    }

    void test_roundTrips() {
        UserDefaults defaults("org.example.defaults");
        // Reading an absent key is no error: it gives false, a null string, 0 or an invalid
        // QVariant, depending on the getter.
        QVERIFY(!defaults.boolForKey("flag"));
        QVERIFY(defaults.stringForKey("text").isNull());
        QCOMPARE(defaults.integerForKey("number"), 0LL);
        QVERIFY(!defaults.objectForKey("any").isValid());

        defaults.setBool(true, "flag");
        // These characters have a meaning in INI files, and the trailing space is easily trimmed.
        // All must survive the trip through the file.
        defaults.setString(QStringLiteral("Grüße = ; # [x] \"q\" \\ "), "text");
        defaults.setString(QStringLiteral(""), "empty");
        defaults.setInteger(-42, "number");
        // The explicit length matters: without it, QByteArray would stop at the leading zero byte
        // and store nothing.
        defaults.setObject(QByteArray("\x00\x01\xff", 3), "bytes");

        // A fresh object, as every caller gets, sees the values at once.
        UserDefaults reader("org.example.defaults");
        QVERIFY(reader.boolForKey("flag"));
        QCOMPARE(reader.stringForKey("text"), QStringLiteral("Grüße = ; # [x] \"q\" \\ "));
        // An empty string is a stored value and must stay distinct from null, which stands for an
        // absent key.
        QVERIFY(!reader.stringForKey("empty").isNull());
        QVERIFY(reader.stringForKey("empty").isEmpty());
        QCOMPARE(reader.integerForKey("number"), -42LL);
        QCOMPARE(reader.objectForKey("bytes").toByteArray(), QByteArray("\x00\x01\xff", 3));

        // Storing a null string works like removing the key. The older object must notice this
        // too, so it may not keep its own stale copy.
        reader.setString(QString(), "text");
        QVERIFY(defaults.stringForKey("text").isNull());
        reader.removeObjectForKey("flag");
        QVERIFY(!defaults.boolForKey("flag"));
        QVERIFY(!defaults.objectForKey("flag").isValid());
    }

    void test_typeRules_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("asText"); // "<null>" for absent
        QTest::addColumn<bool>("asFlag");
        QTest::addColumn<qlonglong>("asInteger");
        const QString null = QStringLiteral("<null>");
        // For flags, YES and true count as true, and so does text that starts with a nonzero
        // number: "-3x" is true, "0" and "abc" are false. Integers take the leading number and
        // drop the rest, so " 2.9" gives 2. The word true gives 1, but YES gives 0.
        QTest::newRow("text YES") << QVariant("YES") << "YES" << true << 0LL;
        QTest::newRow("text yes") << QVariant("yes") << "yes" << true << 0LL;
        QTest::newRow("text NO") << QVariant("NO") << "NO" << false << 0LL;
        QTest::newRow("text true") << QVariant("true") << "true" << true << 1LL;
        QTest::newRow("text false") << QVariant("false") << "false" << false << 0LL;
        QTest::newRow("text 12") << QVariant("12") << "12" << true << 12LL;
        QTest::newRow("text 0") << QVariant("0") << "0" << false << 0LL;
        QTest::newRow("text 2.9") << QVariant(" 2.9") << " 2.9" << true << 2LL;
        QTest::newRow("text -3x") << QVariant("-3x") << "-3x" << true << -3LL;
        QTest::newRow("text abc") << QVariant("abc") << "abc" << false << 0LL;
        QTest::newRow("list") << QVariant(QVariantList{"a", "b"}) << null << false << 0LL;
        QTest::newRow("dictionary") << QVariant(QVariantMap{{"a", 1}}) << null << false << 0LL;
        // Bytes are not treated as text: even the single character "1" reads as null, false and 0.
        QTest::newRow("bytes") << QVariant(QByteArray("1")) << null << false << 0LL;
    }

    void test_typeRules() {
        QFETCH(QVariant, stored);
        QFETCH(QString, asText);
        QFETCH(bool, asFlag);
        QFETCH(qlonglong, asInteger);
        UserDefaults("org.example.defaults").setObject(stored, "key");
        UserDefaults defaults("org.example.defaults");
        const QString text = defaults.stringForKey("key");
        // QString compares null and empty as equal, so null is mapped to a visible marker first. A
        // getter that returned an empty string for a list would otherwise go unnoticed.
        QCOMPARE(text.isNull() ? QStringLiteral("<null>") : text, asText);
        QCOMPARE(defaults.boolForKey("key"), asFlag);
        QCOMPARE(defaults.integerForKey("key"), asInteger);
    }

    void test_visibleToAnotherProcess() {
        // The value must be on disk as soon as the setter returns, since the file is read directly
        // below without any flush or sync.
        UserDefaults("org.example.defaults").setInteger(7, "shared");
        QFile file(UserDefaults("org.example.defaults").filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("shared=7"));
    }

    void test_writesFromManyThreads() {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The thread number is captured by value because the loop variable changes while the
            // threads run. Each thread writes its own key, but all keys share one file, so an
            // unguarded read-modify-write could drop another thread's entry.
            threads.emplace_back([t] {
                for (int i = 0; i < 25; ++i) {
                    UserDefaults("org.example.defaults")
                        .setInteger(i, QStringLiteral("thread%1").arg(t));
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        // Each thread stores 0 to 24 in order, so 24 must remain under all four keys.
        for (int t = 0; t < 4; ++t) {
            QCOMPARE(UserDefaults("org.example.defaults")
                         .integerForKey(QStringLiteral("thread%1").arg(t)),
                     24LL);
        }
    }

    void test_removePersistentDomain() {
        UserDefaults defaults("org.example.defaults");
        UserDefaults other("org.example.other");
        defaults.setBool(true, "a");
        defaults.setString("x", "b");
        other.setBool(true, "a");
        defaults.removePersistentDomain("org.example.defaults");
        QVERIFY(!defaults.objectForKey("a").isValid());
        QVERIFY(!defaults.objectForKey("b").isValid());
        // Removal deletes the file itself instead of leaving an empty one, while the same key in
        // the other domain stays.
        QVERIFY(!QFile::exists(defaults.filePath()));
        QVERIFY(other.boolForKey("a"));
        defaults.setBool(true, "c"); // usable again afterwards
        QVERIFY(defaults.boolForKey("c"));
    }

    void test_domains() {
        QCOMPARE(UserDefaults("vaz.urozereder.udu.vav").filePath(),
                 m_home.filePath("config") + "/vaz.urozereder.udu.vav.ini");
        // The domain becomes the file name, so names with a path separator and the empty name get
        // no file. Writes to such a domain are dropped and reads give the defaults.
        QVERIFY(UserDefaults("../escape").filePath().isNull());
        QVERIFY(UserDefaults("a/b").filePath().isNull());
        QVERIFY(UserDefaults("").filePath().isNull());
        UserDefaults("../escape").setBool(true, "a"); // ignored, no file anywhere
        QVERIFY(!UserDefaults("../escape").boolForKey("a"));

        platform::Bundle::setMainBundlePath(VPN_BUNDLE_DIR);
        QCOMPARE(UserDefaults::standardUserDefaults().domain(),
                 QStringLiteral("vaz.urozereder.udu.vav"));
        // Without an identifier in the main bundle, the domain falls back to the application name.
        BundleFixture noIdentifier;
        platform::Bundle::setMainBundlePath(noIdentifier.path());
        QCOMPARE(UserDefaults::standardUserDefaults().domain(),
                 QCoreApplication::applicationName());
        platform::Bundle::setMainBundlePath(QString());
    }

private:
    // A member, so the directory outlives all tests and is deleted along with the test object.
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_UserDefaults.moc"
