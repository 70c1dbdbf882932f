/*
 * Checks on which thread a notification center runs an observer's block, and when an observer
 * stops being called. A typical test registers a block under a name with a context object, posts
 * that name, and reads what the block recorded in captured locals. A post from the context's own
 * thread runs the block inside the call. A post from another thread is queued to the context's
 * event loop, so such a test must let that loop run before it expects a result.
 */
#include "NotificationCenter.h"

#include <QThread>
#include <QtTest>

#include <atomic>

using platform::Notification;
using platform::NotificationCenter;

class TestNotificationCenter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void test_sameThreadRunsDirectly() {
        NotificationCenter center;
        QObject context;
        QList<Notification> received;
        const auto token = center.addObserver("NOTIFICATION_CLUSTERS_LOADED", &context,
                                              [&](const Notification& n) { received << n; });
        QVERIFY(token != 0);
        // No observer is registered for this name, so it must add nothing to the list. The count
        // of 1 below then proves filtering by name as well as delivery.
        center.post("NOTIFICATION_APP_READY");
        center.post("NOTIFICATION_CLUSTERS_LOADED", {{"ZRVpnKeyClustersArray", QVariantList{1}}});
        QCOMPARE(received.size(), 1); // before post() returned
        QCOMPARE(received.first().name, QStringLiteral("NOTIFICATION_CLUSTERS_LOADED"));
        QCOMPARE(received.first().userInfo.value("ZRVpnKeyClustersArray").toList(),
                 QVariantList{1});

        center.removeObserver(token);
        center.post("NOTIFICATION_CLUSTERS_LOADED");
        QCOMPARE(received.size(), 1);
    }

    void test_emptyNameObservesEverything() {
        NotificationCenter center;
        QObject context;
        QStringList names;
        center.addObserver(QString(), &context, [&](const Notification& n) { names << n.name; });
        center.post("A");
        center.post("B");
        QCOMPARE(names, QStringList({"A", "B"}));
    }

    void test_otherThreadIsQueuedToTheContext() {
        NotificationCenter center;
        QObject context; // lives on this (main) thread
        QThread* deliveredOn = nullptr;
        int count = 0;
        // The block writes plain, non-atomic locals. That works because it must run on the main
        // thread, where they are also read, although the post comes from another thread.
        center.addObserver("APP_RESTART", &context, [&](const Notification&) {
            deliveredOn = QThread::currentThread();
            ++count;
        });
        QThread* poster = QThread::create([&center] { center.post("APP_RESTART"); });
        poster->start();
        QVERIFY(poster->wait(10000));
        delete poster;
        // wait() blocks the main thread without running its event loop, so the queued call cannot
        // have run yet. The QTRY macro below does spin the loop and lets it through.
        QCOMPARE(count, 0); // queued, not yet run
        QTRY_COMPARE_WITH_TIMEOUT(count, 1, 10000);
        QCOMPARE(deliveredOn, QThread::currentThread());
    }

    void test_contextOnAWorkerThread() {
        NotificationCenter center;
        QThread worker;
        worker.start();
        QObject context;
        context.moveToThread(&worker);
        // Atomic because the worker writes it while the main thread polls it.
        std::atomic<QThread*> deliveredOn{nullptr};
        center.addObserver("SHOW_SETTINGS", &context,
                           [&](const Notification&) { deliveredOn = QThread::currentThread(); });
        center.post("SHOW_SETTINGS");
        QTRY_VERIFY_WITH_TIMEOUT(deliveredOn.load() != nullptr, 10000);
        QCOMPARE(deliveredOn.load(), &worker);
        worker.quit();
        QVERIFY(worker.wait(10000));
        context.moveToThread(QThread::currentThread());
    }

    void test_removedBeforeQueuedDeliveryGetsNothing() {
        NotificationCenter center;
        QObject context;
        int count = 0;
        const auto token =
            center.addObserver("NT_HIDE_ABOUT", &context, [&](const Notification&) { ++count; });
        QThread* poster = QThread::create([&center] { center.post("NT_HIDE_ABOUT"); });
        poster->start();
        QVERIFY(poster->wait(10000));
        delete poster;
        // The delivery is already in the main thread's queue at this point. Draining the queue
        // below must still leave the count at 0, so registration has to be looked up again when
        // the block is due, not only at the time of the post.
        center.removeObserver(token);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(count, 0);
    }

    void test_destroyedContextEndsObservation() {
        NotificationCenter center;
        int count = 0;
        auto* context = new QObject;
        center.addObserver("NT_HIDE_UPDATE", context, [&](const Notification&) { ++count; });
        delete context;
        center.post("NT_HIDE_UPDATE");
        QCOMPARE(count, 0);
    }

    // The first block removes an observer, adds another and posts again, all from inside a running
    // post. A center that held a non-recursive lock while calling blocks would hang here, and one
    // that iterated its live list could be upset by the changes.
    void test_blockMayChangeObservers() {
        NotificationCenter center;
        QObject context;
        int first = 0;
        int second = 0;
        // Captured by reference, since the first block is registered before this token exists. By
        // the time of the post it holds the second observer's token. The expected 0 also relies on
        // blocks running in the order of registration.
        NotificationCenter::Token secondToken = 0;
        center.addObserver("X", &context, [&](const Notification&) {
            ++first;
            center.removeObserver(secondToken);
            center.addObserver("Y", &context, [](const Notification&) {});
            center.post("Y");
        });
        secondToken = center.addObserver("X", &context, [&](const Notification&) { ++second; });
        center.post("X");
        QCOMPARE(first, 1);
        QCOMPARE(second, 0); // removed by the first block during the same post
    }

    void test_contextMayOutliveTheCenter() {
        QObject context;
        {
            // The inner scope destroys the center before the context, the reverse of the order in
            // the tests above.
            NotificationCenter center;
            center.addObserver("X", &context, [](const Notification&) {});
        }
        // Destroying the context now must not touch the gone center.
    }

    void test_contextDestroyedWhilePostedToFromAnotherThread() {
        // A worker thread creates and destroys context objects while the main
        // thread posts to them: no delivery may reach a destroyed object.
        NotificationCenter center;
        QThread worker;
        worker.start();
        std::atomic<bool> running{true};
        std::atomic<int> delivered{0};
        QObject driver;
        driver.moveToThread(&worker);
        // The driver lives on the worker, so the lambda is queued there and occupies that thread
        // until the flag drops. Contexts are thus created and deleted on the thread they belong
        // to.
        QMetaObject::invokeMethod(&driver, [&] {
            while (running) {
                auto* context = new QObject;
                center.addObserver(QStringLiteral("tick"), context,
                                   [&](const Notification&) { ++delivered; });
                // The lambda keeps the worker from returning to its own event loop, so deliveries
                // queued to the context can only run through this call.
                QCoreApplication::processEvents();
                delete context;
            }
        });
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 1000) {
            center.post(QStringLiteral("tick"));
        }
        // The flag must drop before the wait: the worker cannot leave its event loop until the
        // lambda returns, and wait() would run into its 5 second limit.
        running = false;
        worker.quit();
        QVERIFY(worker.wait(5000));
    }

    void test_defaultCenterIsOne() {
        QCOMPARE(NotificationCenter::defaultCenter(), NotificationCenter::defaultCenter());
        // A null context is refused with token 0, the value that the first test rules out for a
        // successful registration.
        QCOMPARE(NotificationCenter::defaultCenter()->addObserver("X", nullptr,
                                                                  [](const Notification&) {}),
                 NotificationCenter::Token(0));
    }
};

QTEST_GUILESS_MAIN(TestNotificationCenter)
#include "tst_NotificationCenter.moc"
