#pragma once

// Runs a QCoro task to its end from a test or a benchmark, spinning the event loop, and
// hands back its result or rethrows its exception (QCoro::waitFor would hang on one).

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace Tarnwell::Testing {

template<typename T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 60000)
{
    struct Outcome
    {
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        bool done = false;
        QEventLoop *loop = nullptr;
    };
    auto outcome = std::make_shared<Outcome>();
    auto wrapper = [](QCoro::Task<T> inner, std::shared_ptr<Outcome> out) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await inner;
            else
                out->value.emplace(co_await inner);
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
        if (out->loop)
            out->loop->quit();
    };
    wrapper(std::move(task), outcome);
    if (!outcome->done) {
        QEventLoop loop;
        outcome->loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        outcome->loop = nullptr;
    }
    if (!outcome->done)
        throw std::runtime_error("the task did not finish in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// Runs the task and returns the exception it ended with (none when it succeeded).
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}
