#pragma once

// Runs a QCoro task to its end from a test and keeps what it gave or threw, and how long it
// took, so a test can check a failure as closely as a value (AwaitTask.h rethrows instead).

#include "core/Errors.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

namespace Tarnwell::Testing {

// "<type name>: <message>" of the error, "<no error>" without one.
inline QString errorText(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("<no error>");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return Core::typeNameOf(caught) + QStringLiteral(": ") + Core::messageOf(caught);
    } catch (...) {
        return QStringLiteral("<not a std::exception>");
    }
}

// Stopped by its token or by the code it called, as a Stop button would stop it.
inline bool isCancellation(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const Core::OperationCanceledException &) {
        return true;
    } catch (...) {
    }
    return false;
}

template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    qint64 elapsedMs = 0;

    QString errorType() const { return describe().first; }
    QString errorMessage() const { return describe().second; }
    QString errorText() const { return Testing::errorText(error); }
    bool cancelled() const { return isCancellation(error); }

private:
    std::pair<QString, QString> describe() const
    {
        if (!error)
            return {QStringLiteral("<no error>"), QStringLiteral("<no error>")};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &caught) {
            return {Core::typeNameOf(caught), Core::messageOf(caught)};
        } catch (...) {
            return {QStringLiteral("<not a std::exception>"), QStringLiteral("<not a std::exception>")};
        }
    }
};

namespace Detail {

template <class T>
QCoro::Task<> capture(QCoro::Task<T> task, Outcome<T> *outcome, QEventLoop *loop, bool *done)
{
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

}

// Runs the test thread's events until the task ends (QCoro::waitFor of this QCoro version
// never returns when a task throws). A task still running after the limit fails the test
// program, as nothing sensible can follow.
template <class T>
Outcome<T> settle(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(90))
{
    Outcome<T> outcome;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    bool done = false;
    QCoro::Task<> capturing = Detail::capture(std::move(task), &outcome, &loop, &done);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    if (!done)
        qFatal("a task did not finish in time");
    outcome.elapsedMs = clock.elapsed();
    return outcome;
}

}
