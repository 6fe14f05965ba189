#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace Tarnwell::Core::Identity {

namespace Detail {

template <class Result>
struct BackgroundOutcome {
    QPromise<void> done;
    std::optional<Result> value;
    std::exception_ptr error;
};

template <>
struct BackgroundOutcome<void> {
    QPromise<void> done;
    std::exception_ptr error;
};

}

// Runs blocking work (a keyring call, a file read) on the shared thread pool and
// resumes the awaiting coroutine on its own thread with the result or the exception.
// The work cannot be stopped once started; it must own or share all it touches.
// Callers pass a named lambda (moved in), never one written inside the co_await
// expression: GCC 12 destroys such a temporary twice when its captures are not trivial.
template <class Work>
QCoro::Task<std::invoke_result_t<Work &>> RunInBackground(Work work)
{
    using Result = std::invoke_result_t<Work &>;
    auto outcome = std::make_shared<Detail::BackgroundOutcome<Result>>();
    outcome->done.start();
    QFuture<void> finished = outcome->done.future();
    QThreadPool::globalInstance()->start([outcome, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>)
                work();
            else
                outcome->value.emplace(work());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        outcome->done.finish();
    });
    co_await finished;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<Result>)
        co_return std::move(*outcome->value);
}

}
