#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnwell::Sql::Tds {

enum class WakeReason { Woken, TimedOut, Stopped };

// One suspension of a coroutine until something happens: one of the signals it listens to,
// a wake from any thread, the deadline, or a stop request. The coroutine always resumes from
// the event loop of the thread that waits, never inside a signal emission, so the code that
// follows may freely close or delete the objects that woke it.
class AsyncWait
{
public:
    // Copies share one wait (the coroutine machinery may copy the awaitable).
    AsyncWait(QDeadlineTimer deadline, std::stop_token token);

    // Wakes the wait when the sender emits the signal.
    template<typename Sender, typename Signal>
    AsyncWait &on(const Sender *sender, Signal signal)
    {
        std::weak_ptr<State> weak = m_state;
        QObject::connect(sender, signal, &m_state->context, [weak](auto &&...) {
            if (auto state = weak.lock())
                state->fire(WakeReason::Woken);
        });
        return *this;
    }
    // A function that wakes the wait from any thread; harmless once the wait is over.
    std::function<void()> waker() const;

    bool await_ready() const noexcept;
    bool await_suspend(std::coroutine_handle<> handle);
    WakeReason await_resume() const noexcept;

private:
    struct State : std::enable_shared_from_this<State>
    {
        QObject context;
        QTimer timer;
        std::coroutine_handle<> handle;
        WakeReason reason = WakeReason::Woken;
        bool fired = false;
        std::optional<std::stop_callback<std::function<void()>>> stopCallback;

        void fire(WakeReason why);
    };

    std::shared_ptr<State> m_state;
    QDeadlineTimer m_deadline;
    std::stop_token m_stop;
};

}
