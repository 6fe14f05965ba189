#include "shell/tasks/DetachedTask.h"

#include "shell/application/DesktopApplication.h"
#include "shell/diagnostics/CrashHandler.h"

#include <exception>

namespace Tarnwell::Desktop::Tasks {

namespace {

QCoro::Task<void> WatchForScreen(QCoro::Task<void> task)
{
    std::exception_ptr failure;
    try {
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        Application::DesktopApplication::RaiseScreenError(failure);
}

QCoro::Task<void> WatchInBackground(QCoro::Task<void> task)
{
    std::exception_ptr failure;
    try {
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        Diagnostics::CrashHandler::OnUnobserved(failure);
}

}

void DetachedTask::Start(QCoro::Task<void> task)
{
    // The watcher's own task is dropped; its frame goes when the work is done.
    [[maybe_unused]] QCoro::Task<void> watcher = WatchForScreen(std::move(task));
}

void DetachedTask::Forget(QCoro::Task<void> task)
{
    [[maybe_unused]] QCoro::Task<void> watcher = WatchInBackground(std::move(task));
}

}
