#pragma once

#include <QCoro/QCoroTask>

#include <utility>

namespace Tarnwell::Desktop::Tasks {

// Starts a coroutine that nobody will co_await, without losing its failure.
class DetachedTask
{
public:
    DetachedTask() = delete;

    // Work started by the screen (a command, a button): a failure is the screen's
    // unhandled exception, raised on the UI thread through DesktopApplication, like an
    // exception escaping an event handler.
    static void Start(QCoro::Task<void> task);
    template <typename T>
    static void Start(QCoro::Task<T> task)
    {
        Start(Discard(std::move(task)));
    }

    // Background work: a failure is an unobserved task failure (logged under "Task"
    // while the log is on) and ends nothing.
    static void Forget(QCoro::Task<void> task);
    template <typename T>
    static void Forget(QCoro::Task<T> task)
    {
        Forget(Discard(std::move(task)));
    }

private:
    template <typename T>
    static QCoro::Task<void> Discard(QCoro::Task<T> task)
    {
        co_await task;
    }
};

}
