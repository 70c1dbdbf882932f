/*
 * Checks the configuration's host values, its textual description and the logging helper, the last
 * through a hook that collects the records.
 */
#include "Log.h"
#include "ZRConfig.h"

#include <QtTest>

class TestZRConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void test_apiHostQuotedAndBare() {
        const QString api = ZRConfig::identityServiceAPI();
        QVERIFY(api.startsWith('"') && api.endsWith('"'));
        // Taking size - 2 characters from index 1 strips just the outer quotes: a 5-character
        // "abc" with its quotes leaves abc.
        QCOMPARE(api.mid(1, api.size() - 2), ZRConfig::identityServiceHost());
        QVERIFY(QUrl(ZRConfig::identityServiceHost()).isValid());
    }

    void test_description() {
        // The host is read from the configuration, so the expected text holds for whatever host is
        // set. The other values, their order and the spacing are fixed here.
        const QString host = ZRConfig::identityServiceHost();
        const QString expected = "<ZRConfig>={\n"
                                 " 'labelName': 'VPN by Calvenor',\n"
                                 " 'labelID': '20017',\n"
                                 " 'appName': 'VPN by Calvenor',\n"
                                 " 'appBundleID': 'vaz.urozereder.udu.vav',\n"
                                 " 'appDomainError': 'vaz.urozereder.udu.vav.ErrorDomain',\n"
                                 " 'appHttpDefaultTimeout': 60,\n"
                                 " 'identityServiceVersion': 2,\n"
                                 " 'identityServiceHost': '" +
                                 host +
                                 "',\n"
                                 " 'identityServiceAPI': '\"" +
                                 host + "\"'\n}.";
        QCOMPARE(ZRConfigDescription(), expected);
    }

    void test_logWritesOnePlainLine() {
        QList<platform::LogRecord> records;
        const int hook = platform::Log::addHook(
            [&records](const platform::LogRecord& record) { records << record; });
        ZRLog("%s has %d items", "list", 3);
        // The hook holds a reference to a local list. It is removed before the checks because a
        // failing QCOMPARE returns at once and would leave the hook pointing at a dead list.
        platform::Log::removeHook(hook);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().message, QStringLiteral("list has 3 items"));
        QVERIFY(records.first().level == platform::LogLevel::Plain);
    }
};

QTEST_GUILESS_MAIN(TestZRConfig)
#include "tst_ZRConfig.moc"
