// NestedLoopGuard's release of an object whose destructor runs a nested event
// loop, as the activation controller's does: its parent may be freed from
// inside that loop (the service is replaced while the old controller ends).
#include "NestedLoopGuard.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

class LoopingObject : public QObject {
public:
    LoopingObject(QObject* parent, std::function<void()> duringRelease)
        : QObject(parent)
        , m_duringRelease(std::move(duringRelease)) {}
    ~LoopingObject() override {
        m_duringRelease();
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }

private:
    std::function<void()> m_duringRelease;
};

} // namespace

class TestNestedLoopGuard : public QObject {
    Q_OBJECT
private slots:
    void parentFreedWhileTheReleasedObjectEnds_data();
    void parentFreedWhileTheReleasedObjectEnds();
};

void TestNestedLoopGuard::parentFreedWhileTheReleasedObjectEnds_data() {
    QTest::addColumn<bool>("busy");
    QTest::newRow("released when idle") << false;
    QTest::newRow("released inside a guarded region") << true;
}

void TestNestedLoopGuard::parentFreedWhileTheReleasedObjectEnds() {
    QFETCH(bool, busy);
    QPointer<QObject> parent = new QObject;
    QPointer<QObject> object = new LoopingObject(
        parent, [parent] { QTimer::singleShot(0, [parent] { delete parent.data(); }); });
    if (busy) {
        NestedLoopGuard guard;
        NestedLoopGuard::releaseWhenIdle(object);
    } else {
        NestedLoopGuard::releaseWhenIdle(object);
    }
    QVERIFY(object);
    QVERIFY(!object->parent());
    QTRY_VERIFY_WITH_TIMEOUT(!object && !parent, 10000);
}

QTEST_GUILESS_MAIN(TestNestedLoopGuard)
#include "tst_nested_loop_guard.moc"
