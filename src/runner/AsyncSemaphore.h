#pragma once

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <deque>
#include <mutex>

namespace Tarnwell::Fanwick::Detail {

// A counting semaphore for coroutines, first come first served. A free slot is taken
// without suspending; otherwise the waiter queues and, when a slot is released to it,
// resumes from the event loop of its context's thread (never inside Release, so a chain of
// waiters that end at once does not nest). Safe from any thread.
class AsyncSemaphore
{
public:
    explicit AsyncSemaphore(int count);
    AsyncSemaphore(const AsyncSemaphore &) = delete;
    AsyncSemaphore &operator=(const AsyncSemaphore &) = delete;

    class Awaiter
    {
    public:
        Awaiter(AsyncSemaphore &semaphore, QObject *context) : m_semaphore(semaphore), m_context(context) {}
        bool await_ready() const noexcept { return false; }
        bool await_suspend(std::coroutine_handle<> waiter);
        void await_resume() const noexcept {}

    private:
        AsyncSemaphore &m_semaphore;
        QObject *m_context;
    };

    // Takes a slot; the context must live on the waiting coroutine's thread until it resumes.
    Awaiter WaitAsync(QObject *context) { return Awaiter(*this, context); }
    // Gives a slot back: to the longest waiter if there is one, else to the free count.
    void Release();

    int Available() const;

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        QPointer<QObject> context;
    };

    mutable std::mutex m_lock;
    int m_available;
    std::deque<Waiter> m_waiters;
};

}
