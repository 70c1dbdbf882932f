/*
 * Sends notifications through ZRSystemNotification to a NotificationService that the test runs on
 * the session bus, then compares what the server received with what the completion was given. The
 * server works on the main thread, so it can answer only while that thread runs its event loop,
 * and the QTRY waits provide for that. Called from the main thread, the function returns before
 * the server has seen anything; called from another thread, it returns once the server has the
 * call. In the tests that check the thread, the completion runs on the main one.
 */
#include "LogCapture.h"
#include "NotificationService.h"
#include "ZRSystemNotification.h"

#include <QDBusConnectionInterface>
#include <QtTest>

#include <atomic>

namespace {
// An upper limit only: the QTRY macros go on as soon as their condition holds, so a high value
// costs time just when a test fails.
const int WaitMs = 30000;

// What one completion received, and on which thread.
struct Completed {
    bool called = false;
    bool onMainThread = false;
    QVariant userData;
    ZRSystemNotification::Script script;
    QVariant result;
    QVariantMap errorInfo;
    QVariant reserved;
};

// The returned function writes through the bare pointer, so the Completed must live until the
// completion has run. The tests therefore wait for called before they leave their scope. The
// fields need no lock as long as the completion runs on the main thread, where the tests read
// them.
ZRSystemNotification::Completion recordInto(Completed* completed) {
    return [completed](const QVariant& userData, const ZRSystemNotification::Script& script,
                       const QVariant& result, const QVariantMap& errorInfo,
                       const QVariant& reserved) {
        completed->called = true;
        completed->onMainThread = QThread::currentThread() == qApp->thread();
        completed->userData = userData;
        completed->script = script;
        completed->result = result;
        completed->errorInfo = errorInfo;
        completed->reserved = reserved;
    };
}
} // namespace

// Notifications reach a notification server on the test session's bus.
class tst_ZRSystemNotification : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void shownAsPlainText_data();
    void shownAsPlainText();
    void fromTheMainThreadTheCallReturnsFirst();
    void fromAnotherThreadTheServerHasItOnReturn();
    void withoutAServerTheCompletionGetsTheError();
};

void tst_ZRSystemNotification::initTestCase() {
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs the test session bus");
}

void tst_ZRSystemNotification::shownAsPlainText_data() {
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("subtitle");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    const QStringList plain{"body", "actions"};
    // "body-markup" is the one difference between the two lists, and it decides whether the body
    // is escaped.
    const QStringList markup{"body", "body-markup", "actions"};
    QTest::newRow("no title: the application's name, no subtitle line")
        << plain << "Connected." << QString() << QString() << "VPN by Calvenor"
        << "Connected.";
    QTest::newRow("title and subtitle") << plain << "Connected."
                                        << "Status"
                                        << "Germany"
                                        << "Status"
                                        << "Germany\nConnected.";
    // The subtitle is empty but not null, so it still gets its line and the body starts with a
    // line break. The null QString() of the first row adds none.
    QTest::newRow("empty subtitle is a subtitle") << plain << "Connected."
                                                  << "Status"
                                                  << ""
                                                  << "Status"
                                                  << "\nConnected.";
    QTest::newRow("quotes and backslashes as they are")
        << plain << R"(He said "hi" \ 'bye')"
        << R"(A "title" \)" << QString() << R"(A "title" \)"
        << R"(He said "hi" \ 'bye')";
    // Only the body is escaped, subtitle and message alike: "s<u>b" becomes "s&lt;u&gt;b". The
    // title goes into the summary, which stays as it is even for this server.
    QTest::newRow("a markup server gets the markup characters escaped")
        << markup << "<b>bold</b> & <a href='x'>link</a>"
        << "<i>T</i> & co"
        << "s<u>b"
        << "<i>T</i> & co"
        << "s&lt;u&gt;b\n&lt;b&gt;bold&lt;/b&gt; &amp; &lt;a href='x'&gt;link&lt;/a&gt;";
    QTest::newRow("a plain server gets them unchanged")
        << plain << "<b>bold</b> & more" << QString() << QString() << "VPN by Calvenor"
        << "<b>bold</b> & more";
}

void tst_ZRSystemNotification::shownAsPlainText() {
    QFETCH(QStringList, capabilities);
    QFETCH(QString, message);
    QFETCH(QString, title);
    QFETCH(QString, subtitle);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    NotificationService service(capabilities);
    QVERIFY(service.start());
    // Set up before the call, so that its first log line is captured too.
    LogCapture log;

    Completed completed;
    ZRSystemNotification::ShowSystemNotificationWithMessage(
        message, title, subtitle, QVariant("user data"), recordInto(&completed));
    QTRY_VERIFY_WITH_TIMEOUT(completed.called, WaitMs);

    QCOMPARE(service.callCount(), 1);
    const NotificationService::Call call = service.calls().first();
    QCOMPARE(call.appName, QString("VPN by Calvenor"));
    // In the desktop notification protocol, 0 means a new notification that replaces none, and an
    // expire timeout of -1 leaves the duration to the server.
    QCOMPARE(call.replacesId, 0u);
    QCOMPARE(call.summary, summary);
    QCOMPARE(call.body, body);
    QVERIFY(call.actions.isEmpty());
    QCOMPARE(call.expireTimeout, -1);

    QVERIFY(completed.onMainThread);
    QCOMPARE(completed.userData, QVariant("user data"));
    QCOMPARE(completed.result.toUInt(), 1001u);
    QVERIFY(completed.errorInfo.isEmpty());
    QVERIFY(!completed.reserved.isValid());
    QCOMPARE(completed.script.summary, summary);

    // The prefix of the log lines; those written while the notification is carried out have
    // "_block_invoke" appended.
    const QString method = "+[ZRSystemNotification "
                           "ShowSystemNotificationWithMessage:title:subtitle:userData:"
                           "andCompletion:]";
    QStringList lines;
    for (const auto& record : log.records()) {
        QCOMPARE(record.subsystem, QString("ZRKT_BUNDLE_ID.notification"));
        QCOMPARE(record.category, QString("Manager"));
        QCOMPARE(record.level, platform::LogLevel::Default);
        lines.append(record.message);
    }
    // Only the first line has a fixed place. The other three are looked up by content, which
    // leaves their order open, and the count of four rules out further lines.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.first(), method + ": CALL.");
    QVERIFY(lines.contains(method + ": CALL DONE."));
    QVERIFY(lines.contains(method + "_block_invoke: EXECUTE: '" + completed.script.description() +
                           "'."));
    QVERIFY(lines.contains(method + "_block_invoke: EXECUTE DONE returnDescriptor: '1001' "
                                    "error: '(null)'."));
}

void tst_ZRSystemNotification::fromTheMainThreadTheCallReturnsFirst() {
    NotificationService service({"body"});
    QVERIFY(service.start());
    Completed completed;
    // This shorter form takes no title: "Germany" is the subtitle and 7 the user data, so the
    // summary falls back to the application's name.
    ZRSystemNotification::ShowSystemNotificationWithMessage("Disconnected.", "Germany", 7,
                                                            recordInto(&completed));
    // The server answers on this thread, which has not yet gone back to its loop.
    QCOMPARE(service.callCount(), 0);
    QVERIFY(!completed.called);
    QTRY_VERIFY_WITH_TIMEOUT(completed.called, WaitMs);
    QVERIFY(completed.onMainThread);
    QCOMPARE(completed.userData, QVariant(7));
    QCOMPARE(service.calls().first().body, QString("Germany\nDisconnected."));
    QCOMPARE(service.calls().first().summary, QString("VPN by Calvenor"));
}

void tst_ZRSystemNotification::fromAnotherThreadTheServerHasItOnReturn() {
    NotificationService service({"body"});
    QVERIFY(service.start());
    Completed completed;
    // Atomic because the other thread writes them while this one polls. The -1 cannot be mistaken
    // for a call count.
    std::atomic<int> seenOnReturn{-1};
    std::atomic<bool> returned{false};
    QThread* caller = QThread::create([&]() {
        ZRSystemNotification::ShowSystemNotificationWithMessage("Connected.", QString(), QString(),
                                                                QVariant(), recordInto(&completed));
        seenOnReturn = service.callCount();
        returned = true;
    });
    caller->start();
    // The event loop must run before the thread is joined: the caller waits for the server, which
    // answers on this thread, so calling wait() first would hold both up.
    QTRY_VERIFY_WITH_TIMEOUT(returned && completed.called, WaitMs);
    // returned is set shortly before the thread really ends, and a QThread must not be deleted
    // while it is running.
    QVERIFY(caller->wait(WaitMs));
    delete caller;
    // Read right after the function returned in the other thread, so a 1 means the server had the
    // call by then.
    QCOMPARE(seenOnReturn.load(), 1);
    QVERIFY(completed.onMainThread);
}

void tst_ZRSystemNotification::withoutAServerTheCompletionGetsTheError() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (bus->isServiceRegistered(NotificationService::ServiceName)) {
        QSKIP("another notification server runs on this bus");
    }
    // A name without an owner is not enough: the bus can start a service on demand when a message
    // is sent to it. If this query fails, value() is an empty list and the test goes on.
    const QDBusReply<QStringList> activatable = bus->call("ListActivatableNames");
    if (activatable.value().contains(NotificationService::ServiceName)) {
        QSKIP("the bus would start a notification server");
    }
    Completed completed;
    ZRSystemNotification::ShowSystemNotificationWithMessage("Connected.", QString(), QString(),
                                                            QVariant(), recordInto(&completed));
    QTRY_VERIFY_WITH_TIMEOUT(completed.called, WaitMs);
    QVERIFY(!completed.result.isValid());
    // The bus's own error for a name that nobody owns and that it cannot start. It reaches the
    // completion through errorInfo, while the result stays invalid.
    QCOMPARE(completed.errorInfo.value("NotificationErrorName").toString(),
             QString("org.freedesktop.DBus.Error.ServiceUnknown"));
}

QTEST_GUILESS_MAIN(tst_ZRSystemNotification)
#include "tst_ZRSystemNotification.moc"
