#include "shell/account/AsyncLock.h"

#include "core/Errors.h"

#include <QMetaObject>

#include <algorithm>

namespace Tarnwell::Desktop::ViewModels {

AsyncLock::Held::~Held()
{
    if (m_lock)
        m_lock->Release();
}

AsyncLock::Awaiter::~Awaiter()
{
    // A frame destroyed while it waited: leave the queue, or pass on a lock that was
    // handed over but never taken up.
    if (!m_waiter || m_waiter->resumed)
        return;
    m_waiter->onStop.reset();
    bool granted = false;
    {
        const std::lock_guard guard(m_lock->m_mutex);
        if (m_waiter->state == WaitState::Queued)
            std::erase(m_lock->m_waiters, m_waiter.get());
        granted = m_waiter->state == WaitState::Granted;
    }
    if (granted)
        m_lock->Release();
}

bool AsyncLock::Awaiter::await_ready()
{
    if (m_cancel.stop_requested()) {
        m_cancelled = true;
        return true;
    }
    const std::lock_guard guard(m_lock->m_mutex);
    if (m_lock->m_held)
        return false;
    m_lock->m_held = true;
    m_taken = true;
    return true;
}

bool AsyncLock::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    auto waiter = std::make_unique<Waiter>();
    waiter->lock = m_lock;
    waiter->handle = handle;
    waiter->context = std::make_unique<QObject>();
    {
        const std::lock_guard guard(m_lock->m_mutex);
        if (!m_lock->m_held) {
            // Released since await_ready looked.
            m_lock->m_held = true;
            m_taken = true;
            return false;
        }
        m_lock->m_waiters.push_back(waiter.get());
    }
    m_waiter = std::move(waiter);
    // Runs the canceller at once when the token was stopped in the meantime; resuming is
    // posted either way, so it never happens inside this call.
    m_waiter->onStop.emplace(m_cancel, Canceller{m_waiter.get()});
    return true;
}

AsyncLock::Held AsyncLock::Awaiter::await_resume()
{
    if (m_waiter) {
        m_waiter->onStop.reset();
        m_waiter->resumed = true;
        const std::lock_guard guard(m_lock->m_mutex);
        m_cancelled = m_waiter->state == WaitState::Cancelled;
        m_taken = m_waiter->state == WaitState::Granted;
    }
    if (m_cancelled || !m_taken)
        throw Core::OperationCanceledException(QStringLiteral("The wait was cancelled."));
    return Held(*m_lock);
}

void AsyncLock::Canceller::operator()() const
{
    who->lock->Cancel(*who);
}

bool AsyncLock::IsHeld() const
{
    const std::lock_guard guard(m_mutex);
    return m_held;
}

int AsyncLock::Waiting() const
{
    const std::lock_guard guard(m_mutex);
    return int(m_waiters.size());
}

void AsyncLock::Release()
{
    const std::lock_guard guard(m_mutex);
    if (m_waiters.empty()) {
        m_held = false;
        return;
    }
    // The lock passes straight to the waiter, so no late-comer can take it first.
    Waiter *next = m_waiters.front();
    m_waiters.pop_front();
    next->state = WaitState::Granted;
    Resume(*next);
}

void AsyncLock::Cancel(Waiter &waiter)
{
    const std::lock_guard guard(m_mutex);
    if (waiter.state != WaitState::Queued)
        return;
    std::erase(m_waiters, &waiter);
    waiter.state = WaitState::Cancelled;
    Resume(waiter);
}

void AsyncLock::Resume(Waiter &waiter)
{
    // Posted under the lock's mutex: the waiter (and its context) cannot go before its
    // coroutine resumes, and the post itself takes only the event queue's own lock.
    QMetaObject::invokeMethod(
        waiter.context.get(), [handle = waiter.handle] { handle.resume(); }, Qt::QueuedConnection);
}

}
