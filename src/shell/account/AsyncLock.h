#pragma once

#include <QObject>

#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace Tarnwell::Desktop::ViewModels {

// A lock with one slot for coroutines on any thread, first come first served:
//
//   const AsyncLock::Held held = co_await lock.WaitAsync(cancel);
//
// A free lock is taken without suspending. Otherwise the waiter queues and resumes from
// its own thread's event loop once the lock passes to it (never inside the release, so
// a chain of short holders does not nest), or once its stop token is cancelled: it then
// fails with Core::OperationCanceledException and holds nothing. A thread that may have
// to wait must run a Qt event loop.
class AsyncLock
{
    struct Waiter;

public:
    AsyncLock() = default;
    AsyncLock(const AsyncLock &) = delete;
    AsyncLock &operator=(const AsyncLock &) = delete;

    // Holding the lock; releases it when it goes.
    class Held
    {
    public:
        Held(Held &&other) noexcept : m_lock(std::exchange(other.m_lock, nullptr)) {}
        Held &operator=(Held &&) = delete;
        ~Held();

    private:
        friend class AsyncLock;
        explicit Held(AsyncLock &lock) : m_lock(&lock) {}

        AsyncLock *m_lock;
    };

    class Awaiter
    {
    public:
        Awaiter(AsyncLock &lock, std::stop_token token) : m_lock(&lock), m_cancel(std::move(token)) {}
        Awaiter(Awaiter &&) noexcept = default;
        Awaiter &operator=(Awaiter &&) = delete;
        ~Awaiter();

        bool await_ready();
        bool await_suspend(std::coroutine_handle<> handle);
        Held await_resume();

    private:
        AsyncLock *m_lock;
        std::stop_token m_cancel;
        bool m_taken = false;
        bool m_cancelled = false;
        // On the heap, so the queue can point at it whatever happens to the awaiter.
        std::unique_ptr<Waiter> m_waiter;
    };

    Awaiter WaitAsync(std::stop_token token = {}) { return Awaiter(*this, std::move(token)); }

    bool IsHeld() const;
    // Waiters in the queue.
    int Waiting() const;

private:
    struct Canceller {
        Waiter *who;
        void operator()() const;
    };

    enum class WaitState { Queued, Granted, Cancelled };

    struct Waiter {
        AsyncLock *lock = nullptr;
        std::coroutine_handle<> handle;
        // Lives on the waiting thread; resuming is posted to it.
        std::unique_ptr<QObject> context;
        WaitState state = WaitState::Queued;
        bool resumed = false;
        std::optional<std::stop_callback<Canceller>> onStop;
    };

    // Passes the lock to the longest waiter, else frees it.
    void Release();
    void Cancel(Waiter &waiter);
    static void Resume(Waiter &waiter);

    mutable std::mutex m_mutex;
    bool m_held = false;
    std::deque<Waiter *> m_waiters;
};

}
