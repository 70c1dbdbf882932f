/*
 * Checks that a label configuration's three links survive the way into the user defaults and back,
 * and that removal and the shared instance behave as expected. The tests share one temporary
 * configuration folder and the key "labelconfig", so the stored object is removed before each test
 * and each data row. Storing goes through the model, while reading goes through
 * UserDefaultsExtended under the same key.
 */
#include "LabelConfigModel.h"
#include "UserDefaults.h"
#include "UserDefaultsExtended.h"

#include <QtTest>

#include <thread>

using platform::Error;
using platform::UserDefaults;

class tst_LabelConfigModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void storedLinksComeBack_data();
    void storedLinksComeBack();
    void removeAnswersYes();
    void sharedInstanceIsOneEmptyObject();

private:
    QTemporaryDir m_home;
};

void tst_LabelConfigModel::initTestCase() {
    QVERIFY(m_home.isValid());
    // Set once before the first test, so that it is in place when the user defaults are first
    // used.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
    QCoreApplication::setApplicationName("tst-label-config-model");
}

// Without this, a link stored by one row could still be there for the next.
void tst_LabelConfigModel::init() {
    LabelConfigModel::removeSharedInstance();
}

void tst_LabelConfigModel::storedLinksComeBack_data() {
    QTest::addColumn<QString>("support");
    QTest::addColumn<QString>("afterInstall");
    QTest::addColumn<QString>("afterUninstall");
    QTest::newRow("all three") << "https://calvenor.example/support"
                               << "https://calvenor.example/welcome?from=app&x=1"
                               << "https://calvenor.example/bye#survey";
    QTest::newRow("nil links stay nil")
        << QString() << "https://calvenor.example/welcome" << QString();
    // A null link and an empty one are different values and must both come back as they were.
    QTest::newRow("empty is not nil") << "" << QString() << "";
    QTest::newRow("nothing at all") << QString() << QString() << QString();
}

void tst_LabelConfigModel::storedLinksComeBack() {
    QFETCH(QString, support);
    QFETCH(QString, afterInstall);
    QFETCH(QString, afterUninstall);
    LabelConfigModel model;
    model.setInstanceID("instance-1");
    model.setLinkSupport(support);
    model.setLinkAfterInstall(afterInstall);
    model.setLinkAfterUninstall(afterUninstall);
    QVERIFY(model.storeSharedInstance());

    Error error;
    const auto read = UserDefaultsExtended::objectForKey<LabelConfigModel>("labelconfig", &error);
    QVERIFY(error.isNull());
    QVERIFY(read);
    // The instance ID was set above but is not part of what is stored, so it comes back null.
    QVERIFY(read->instanceID().isNull());
    QCOMPARE(read->linkSupport(), support);
    // QString's comparison holds a null string equal to an empty one. Only this extra check on
    // isNull tells the two apart; the same goes for the other links.
    QCOMPARE(read->linkSupport().isNull(), support.isNull());
    QCOMPARE(read->linkAfterInstall(), afterInstall);
    QCOMPARE(read->linkAfterInstall().isNull(), afterInstall.isNull());
    QCOMPARE(read->linkAfterUninstall(), afterUninstall);
    QCOMPARE(read->linkAfterUninstall().isNull(), afterUninstall.isNull());
}

void tst_LabelConfigModel::removeAnswersYes() {
    // Nothing is stored at this point, since init has just removed it. Removing what is not there
    // still answers true.
    QVERIFY(LabelConfigModel::removeSharedInstance());
    LabelConfigModel model;
    model.setLinkSupport("https://calvenor.example/support");
    Error error;
    // Stored by the explicit key, to show that removeSharedInstance clears that very key.
    QVERIFY(LabelConfigModel::storeInstance(model, "labelconfig", &error));
    QVERIFY(UserDefaults::standardUserDefaults().objectForKey("labelconfig").isValid());
    QVERIFY(LabelConfigModel::removeSharedInstance());
    QVERIFY(!UserDefaults::standardUserDefaults().objectForKey("labelconfig").isValid());
    // A missing object is no error: the result is empty and the error stays null.
    QVERIFY(!UserDefaultsExtended::objectForKey<LabelConfigModel>("labelconfig", &error));
    QVERIFY(error.isNull());
}

void tst_LabelConfigModel::sharedInstanceIsOneEmptyObject() {
    LabelConfigModel stored;
    stored.setLinkSupport("https://calvenor.example/support");
    QVERIFY(stored.storeSharedInstance());

    // Created once, also when first asked from several threads, and never read
    // back from the user defaults.
    QSharedPointer<LabelConfigModel> seen[4];
    std::thread threads[4];
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value because the loop changes it while threads run. Each
        // thread writes a slot of its own, so the array needs no lock.
        threads[i] = std::thread([&seen, i] { seen[i] = LabelConfigModel::sharedInstance(); });
    }
    // All threads must have ended before the slots are read, and a std::thread destroyed while
    // joinable would terminate the program.
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& instance : seen) {
        QCOMPARE(instance.data(), LabelConfigModel::sharedInstance().data());
    }
    // A link was stored above, yet the shared object has none: storing does not fill it.
    QVERIFY(LabelConfigModel::sharedInstance()->linkSupport().isNull());
}

QTEST_GUILESS_MAIN(tst_LabelConfigModel)
#include "tst_LabelConfigModel.moc"
