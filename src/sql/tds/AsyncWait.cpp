#include "sql/tds/AsyncWait.h"

#include <QMetaObject>

namespace Tarnwell::Sql::Tds {

AsyncWait::AsyncWait(QDeadlineTimer deadline, std::stop_token token)
    : m_state(std::make_shared<State>()), m_deadline(deadline), m_stop(std::move(token))
{
    m_state->timer.setSingleShot(true);
}

void AsyncWait::State::fire(WakeReason why)
{
    if (fired)
        return;
    fired = true;
    reason = why;
    timer.stop();
    if (!handle)
        return; // not suspended yet: await_suspend sees it and does not suspend
    // Resume from the event loop, not from inside whatever emitted the wake.
    QTimer::singleShot(0, [self = shared_from_this()] { self->handle.resume(); });
}

std::function<void()> AsyncWait::waker() const
{
    std::weak_ptr<State> weak = m_state;
    return [weak] {
        if (auto state = weak.lock()) {
            QMetaObject::invokeMethod(
                &state->context,
                [weak] {
                    if (auto s = weak.lock())
                        s->fire(WakeReason::Woken);
                },
                Qt::QueuedConnection);
        }
    };
}

bool AsyncWait::await_ready() const noexcept
{
    return m_state->fired || m_stop.stop_requested() || m_deadline.hasExpired();
}

bool AsyncWait::await_suspend(std::coroutine_handle<> handle)
{
    State &state = *m_state;
    if (state.fired)
        return false;
    state.handle = handle;
    if (!m_deadline.isForever()) {
        std::weak_ptr<State> weak = m_state;
        QObject::connect(&state.timer, &QTimer::timeout, &state.context, [weak] {
            if (auto s = weak.lock())
                s->fire(WakeReason::TimedOut);
        });
        state.timer.start(std::chrono::milliseconds(std::max<qint64>(0, m_deadline.remainingTime())));
    }
    if (m_stop.stop_possible()) {
        std::weak_ptr<State> weak = m_state;
        // The stop may come from any thread: hand it to the waiting thread's event loop.
        state.stopCallback.emplace(m_stop, std::function<void()>([weak] {
            if (auto s = weak.lock()) {
                QMetaObject::invokeMethod(
                    &s->context,
                    [weak] {
                        if (auto t = weak.lock())
                            t->fire(WakeReason::Stopped);
                    },
                    Qt::QueuedConnection);
            }
        }));
    }
    return true;
}

WakeReason AsyncWait::await_resume() const noexcept
{
    if (!m_state->handle) {
        // Did not suspend: say why.
        if (m_stop.stop_requested())
            return WakeReason::Stopped;
        if (m_deadline.hasExpired() && !m_state->fired)
            return WakeReason::TimedOut;
    }
    return m_state->reason;
}

}
