#include "runner/AsyncSemaphore.h"
#include "support/TestMain.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>
#include <vector>

using Tarnwell::Fanwick::Detail::AsyncSemaphore;

namespace {

// Takes a slot and notes that it has it; the slot is kept until the test releases it.
QCoro::Task<void> takeSlot(AsyncSemaphore &semaphore, QObject *context, int id, QList<int> &woken)
{
    co_await semaphore.WaitAsync(context);
    woken.append(id);
}

}

class AsyncSemaphoreTest : public QObject
{
    Q_OBJECT

private slots:
    void freeSlotsAreTakenWithoutWaiting()
    {
        AsyncSemaphore semaphore(2);
        QList<int> woken;
        std::vector<QCoro::Task<void>> tasks;
        tasks.push_back(takeSlot(semaphore, this, 1, woken));
        tasks.push_back(takeSlot(semaphore, this, 2, woken));
        tasks.push_back(takeSlot(semaphore, this, 3, woken));
        QCOMPARE(woken, (QList<int>{1, 2}));
        QCOMPARE(semaphore.Available(), 0);
        semaphore.Release();
        QTRY_COMPARE(woken, (QList<int>{1, 2, 3}));
        semaphore.Release();
        semaphore.Release();
        QCOMPARE(semaphore.Available(), 2);
    }

    void waitersWakeInTheOrderTheyCame()
    {
        AsyncSemaphore semaphore(1);
        QList<int> woken;
        std::vector<QCoro::Task<void>> tasks;
        for (int id = 0; id < 6; ++id)
            tasks.push_back(takeSlot(semaphore, this, id, woken));
        QCOMPARE(woken, QList<int>{0});
        for (int released = 1; released < 6; ++released) {
            semaphore.Release();
            // A waiter resumes from the event loop, never inside Release.
            QCOMPARE(woken.size(), released);
            QTRY_COMPARE(woken.size(), released + 1);
        }
        QCOMPARE(woken, (QList<int>{0, 1, 2, 3, 4, 5}));
    }

    void manyReleasesAtOnceKeepTheOrder()
    {
        AsyncSemaphore semaphore(0);
        QList<int> woken;
        std::vector<QCoro::Task<void>> tasks;
        for (int id = 0; id < 50; ++id)
            tasks.push_back(takeSlot(semaphore, this, id, woken));
        QVERIFY(woken.isEmpty());
        for (int i = 0; i < 50; ++i)
            semaphore.Release();
        QTRY_COMPARE(woken.size(), 50);
        for (int id = 0; id < 50; ++id)
            QCOMPARE(woken.at(id), id);
        QCOMPARE(semaphore.Available(), 0);
    }

    // A slot released to a waiter is that waiter's: one who comes later queues behind it.
    void aLateComerDoesNotTakeAReleasedSlot()
    {
        AsyncSemaphore semaphore(1);
        QList<int> woken;
        std::vector<QCoro::Task<void>> tasks;
        tasks.push_back(takeSlot(semaphore, this, 0, woken));
        tasks.push_back(takeSlot(semaphore, this, 1, woken));
        semaphore.Release();
        tasks.push_back(takeSlot(semaphore, this, 2, woken));
        QCOMPARE(semaphore.Available(), 0);
        QTRY_COMPARE(woken, (QList<int>{0, 1}));
        semaphore.Release();
        QTRY_COMPARE(woken, (QList<int>{0, 1, 2}));
    }
};

TARNWELL_TEST_MAIN(AsyncSemaphoreTest)
#include "AsyncSemaphoreTest.moc"
