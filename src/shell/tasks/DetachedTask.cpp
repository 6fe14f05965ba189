#include "shell/tasks/DetachedTask.h"

#include "shell/application/DesktopApplication.h"
#include "shell/diagnostics/CrashHandler.h"

#include <exception>

namespace Tarnwell::Desktop::Tasks {

namespace {

// Hands a failure to `report` once the work ends; a watcher never throws itself.
QCoro::Task<void> Watch(QCoro::Task<void> task, void (*report)(std::exception_ptr))
{
    std::exception_ptr failure;
    try {
        co_await task;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        report(failure);
}

}

void DetachedTask::Start(QCoro::Task<void> task)
{
    // The watcher's own task is dropped; its frame goes when the work is done.
    [[maybe_unused]] QCoro::Task<void> watcher = Watch(std::move(task), &Application::DesktopApplication::RaiseScreenError);
}

void DetachedTask::Forget(QCoro::Task<void> task)
{
    [[maybe_unused]] QCoro::Task<void> watcher = Watch(std::move(task), &Diagnostics::CrashHandler::OnUnobserved);
}

}
