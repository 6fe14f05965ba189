#include "shell/account/AsyncLock.h"

#include "core/Errors.h"
#include "support/TestMain.h"

#include "AccountFakes.h"

#include <QStringList>

#include <memory>
#include <stop_token>

using Tarnwell::Core::OperationCanceledException;
using Tarnwell::Desktop::ViewModels::AsyncLock;
using Tarnwell::Testing::Gate;
using Tarnwell::Testing::Running;

namespace {

// Takes the lock, notes its name, holds it until the gate opens.
QCoro::Task<void> HoldAsync(AsyncLock *lock, QStringList *order, QString name, Gate gate, std::stop_token token = {})
{
    const AsyncLock::Held held = co_await lock->WaitAsync(token);
    order->append(name);
    co_await gate.WaitAsync();
}

}

class AsyncLockTest : public QObject
{
    Q_OBJECT

private slots:
    void freeLockIsTakenAtOnce()
    {
        AsyncLock lock;
        QStringList order;
        Gate gate;
        Running<void> first(HoldAsync(&lock, &order, QStringLiteral("first"), gate));
        // Taken without a turn of the event loop.
        QCOMPARE(order, QStringList{QStringLiteral("first")});
        QVERIFY(lock.IsHeld());
        gate.Open();
        QVERIFY(first.Wait());
        QVERIFY(!lock.IsHeld());
    }

    void waitersTakeTurnsInOrder()
    {
        AsyncLock lock;
        QStringList order;
        Gate firstGate, secondGate, thirdGate;
        Running<void> first(HoldAsync(&lock, &order, QStringLiteral("first"), firstGate));
        Running<void> second(HoldAsync(&lock, &order, QStringLiteral("second"), secondGate));
        Running<void> third(HoldAsync(&lock, &order, QStringLiteral("third"), thirdGate));
        QCOMPARE(lock.Waiting(), 2);
        thirdGate.Open();
        secondGate.Open();
        firstGate.Open();
        QVERIFY(third.Wait());
        QCOMPARE(order, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
        QVERIFY(!lock.IsHeld());
        QCOMPARE(lock.Waiting(), 0);
    }

    void stoppedWaiterHoldsNothingAndPassesItsTurn()
    {
        AsyncLock lock;
        QStringList order;
        Gate firstGate, open;
        open.Open();
        std::stop_source stop;
        Running<void> first(HoldAsync(&lock, &order, QStringLiteral("first"), firstGate));
        Running<void> stopped(HoldAsync(&lock, &order, QStringLiteral("stopped"), open, stop.get_token()));
        Running<void> last(HoldAsync(&lock, &order, QStringLiteral("last"), open));
        stop.request_stop();
        QVERIFY(stopped.Wait());
        QVERIFY(stopped.FailedWith<OperationCanceledException>());
        QCOMPARE(lock.Waiting(), 1);
        firstGate.Open();
        QVERIFY(last.Wait());
        QCOMPARE(order, (QStringList{QStringLiteral("first"), QStringLiteral("last")}));
        QVERIFY(!lock.IsHeld());
    }

    void alreadyStoppedTokenFailsEvenWhenFree()
    {
        AsyncLock lock;
        QStringList order;
        Gate open;
        open.Open();
        std::stop_source stop;
        stop.request_stop();
        Running<void> stopped(HoldAsync(&lock, &order, QStringLiteral("stopped"), open, stop.get_token()));
        QVERIFY(stopped.Wait());
        QVERIFY(stopped.FailedWith<OperationCanceledException>());
        QVERIFY(order.isEmpty());
        QVERIFY(!lock.IsHeld());
    }

    void stopAfterTheTurnCameChangesNothing()
    {
        AsyncLock lock;
        QStringList order;
        Gate firstGate, secondGate;
        std::stop_source stop;
        Running<void> first(HoldAsync(&lock, &order, QStringLiteral("first"), firstGate));
        Running<void> second(HoldAsync(&lock, &order, QStringLiteral("second"), secondGate, stop.get_token()));
        firstGate.Open();
        QTRY_COMPARE(order.size(), 2);
        stop.request_stop();
        QVERIFY(lock.IsHeld());
        secondGate.Open();
        QVERIFY(second.Wait());
        QVERIFY(!second.Error());
        QVERIFY(!lock.IsHeld());
    }
};

TARNWELL_TEST_MAIN(AsyncLockTest)
#include "AsyncLockTest.moc"
