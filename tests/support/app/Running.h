#pragma once

// A task started now whose outcome a test reads once it has ended, spinning the event
// loop while it waits. For a test that does more while the task runs; a test that only
// needs the result uses support/AwaitTask.h.

#include "core/Errors.h"

#include <QCoroTask>
#include <QtTest>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace Tarnwell::Testing {

// A task started now whose outcome a test reads once it has ended.
template <typename T>
class Running
{
public:
    explicit Running(QCoro::Task<T> task) : m_state(std::make_shared<State>()) { m_runner = Run(std::move(task), m_state); }

    bool Done() const { return m_state->done; }
    bool Wait(int timeoutMs = 10000) const { return QTest::qWaitFor([this] { return m_state->done.load(); }, timeoutMs); }
    std::exception_ptr Error() const { return m_state->error; }
    // The failure's message, or empty.
    QString ErrorMessage() const { return m_state->error ? Core::messageOf(m_state->error) : QString(); }
    template <typename E>
    bool FailedWith() const
    {
        if (!m_state->error)
            return false;
        try {
            std::rethrow_exception(m_state->error);
        } catch (const E &) {
            return true;
        } catch (...) {
            return false;
        }
    }
    const auto &Value() const { return m_state->value; }

private:
    struct Empty {};
    using Stored = std::conditional_t<std::is_void_v<T>, Empty, T>;
    struct State {
        std::atomic<bool> done = false;
        std::exception_ptr error;
        std::optional<Stored> value;
    };

    static QCoro::Task<void> Run(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                state->value.emplace();
            } else {
                state->value.emplace(co_await task);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> m_state;
    QCoro::Task<void> m_runner;
};

}
