#pragma once

#include "core/Errors.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <coroutine>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace Tarnwell::Desktop::ViewModels {

// A value that is given at most once and that coroutines can wait for. A waiter always
// resumes from the event loop, never inside the call that completed the value, so work
// started by a click does not run inside that click. A waiter whose stop token is
// cancelled first fails with Core::OperationCanceledException and the value stays open.
//
// Waiters resume through the context object's event loop; while it is gone they are
// not resumed at all, which is safer than resuming into objects that have been
// destroyed.
template <typename T>
class OneShotCompletion
{
    struct Waiter
    {
        std::coroutine_handle<> Handle;
        std::atomic<bool> Resumed = false;
        bool Cancelled = false;
    };

    struct State
    {
        std::optional<T> Value;
        std::vector<std::weak_ptr<Waiter>> Waiters;
    };

    static void Resume(const std::shared_ptr<Waiter> &waiter, const QPointer<QObject> &context, bool cancelled)
    {
        if (waiter->Resumed.exchange(true))
            return;
        waiter->Cancelled = cancelled;
        if (!context)
            return;
        QMetaObject::invokeMethod(
            context.data(), [handle = waiter->Handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    struct OnStop
    {
        std::weak_ptr<Waiter> Who;
        QPointer<QObject> Context;

        void operator()() const
        {
            if (const std::shared_ptr<Waiter> waiter = Who.lock())
                Resume(waiter, Context, true);
        }
    };

public:
    class Awaiter
    {
    public:
        Awaiter(std::shared_ptr<State> state, QPointer<QObject> context, std::stop_token token)
            : m_state(std::move(state))
            , m_context(std::move(context))
            , m_token(std::move(token))
        {
        }

        bool await_ready() const noexcept { return m_state->Value.has_value() || m_token.stop_requested(); }

        void await_suspend(std::coroutine_handle<> handle)
        {
            m_waiter = std::make_shared<Waiter>();
            m_waiter->Handle = handle;
            m_state->Waiters.push_back(m_waiter);
            // Runs at once when the token is already cancelled.
            m_onStop = std::make_unique<std::stop_callback<OnStop>>(m_token, OnStop{m_waiter, m_context});
        }

        T await_resume()
        {
            m_onStop.reset();
            if ((m_waiter && m_waiter->Cancelled) || !m_state->Value)
                throw Core::OperationCanceledException(QStringLiteral("The wait was cancelled."));
            return *m_state->Value;
        }

    private:
        std::shared_ptr<State> m_state;
        QPointer<QObject> m_context;
        std::stop_token m_token;
        std::shared_ptr<Waiter> m_waiter;
        // Held apart so the awaiter itself stays movable.
        std::unique_ptr<std::stop_callback<OnStop>> m_onStop;
    };

    // Waiters resume through the context's thread and event loop.
    explicit OneShotCompletion(QObject *context)
        : m_state(std::make_shared<State>())
        , m_context(context)
    {
    }

    bool IsComplete() const noexcept { return m_state->Value.has_value(); }

    // Gives the value; false, changing nothing, when one was given before.
    bool Complete(T value)
    {
        if (m_state->Value)
            return false;
        m_state->Value = std::move(value);
        for (const std::weak_ptr<Waiter> &who : std::exchange(m_state->Waiters, {})) {
            if (const std::shared_ptr<Waiter> waiter = who.lock())
                Resume(waiter, m_context, false);
        }
        return true;
    }

    // co_await Wait(token): the value, at once when it was already given.
    Awaiter Wait(std::stop_token token) const { return Awaiter(m_state, m_context, std::move(token)); }

private:
    std::shared_ptr<State> m_state;
    QPointer<QObject> m_context;
};

}
