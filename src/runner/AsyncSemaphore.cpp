#include "runner/AsyncSemaphore.h"

#include <QMetaObject>

namespace Tarnwell::Fanwick::Detail {

AsyncSemaphore::AsyncSemaphore(int count)
    : m_available(count > 0 ? count : 0)
{
}

bool AsyncSemaphore::Awaiter::await_suspend(std::coroutine_handle<> waiter)
{
    std::lock_guard lock(m_semaphore.m_lock);
    if (m_semaphore.m_available > 0) {
        --m_semaphore.m_available;
        return false;
    }
    m_semaphore.m_waiters.push_back({waiter, QPointer<QObject>(m_context)});
    return true;
}

void AsyncSemaphore::Release()
{
    Waiter next;
    {
        std::lock_guard lock(m_lock);
        if (m_waiters.empty()) {
            ++m_available;
            return;
        }
        // The slot passes straight to the waiter, so no late-comer can take it first.
        next = m_waiters.front();
        m_waiters.pop_front();
    }
    if (next.context)
        QMetaObject::invokeMethod(next.context, [handle = next.handle] { handle.resume(); }, Qt::QueuedConnection);
}

int AsyncSemaphore::Available() const
{
    std::lock_guard lock(m_lock);
    return m_available;
}

}
