#pragma once

// Fakes of the sign-in and photo services for the account tests, a gate that holds a
// fake's answer until the test opens it, and a task runner whose outcome a test reads.

#include "core/Errors.h"
#include "core/identity/IProfilePhotoService.h"
#include "core/identity/ISignInService.h"
#include "core/identity/SignInRequiredException.h"
#include "support/app/Running.h"
#include "support/fakes/FakeCredential.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace Tarnwell::Testing {

// Opens once; waiters on any thread (with an event loop) go on then, or fail with
// OperationCanceledException when their own token stops first. Copies share the gate.
class Gate
{
public:
    void Open() const
    {
        const std::lock_guard guard(m_state->mutex);
        m_state->open = true;
        for (const auto &promise : std::exchange(m_state->waiting, {}))
            Finish(*promise);
    }

    bool IsOpen() const
    {
        const std::lock_guard guard(m_state->mutex);
        return m_state->open;
    }

    QCoro::Task<void> WaitAsync(std::stop_token token = {}) const
    {
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        {
            const std::lock_guard guard(m_state->mutex);
            if (m_state->open)
                promise->finish();
            else
                m_state->waiting.append(promise);
        }
        QFuture<void> future = promise->future();
        const std::shared_ptr<State> state = m_state;
        {
            std::stop_callback onStop(token, [state, promise] {
                const std::lock_guard guard(state->mutex);
                Finish(*promise);
            });
            co_await future;
        }
        if (!IsOpen())
            throw Core::OperationCanceledException(QStringLiteral("Stopped while waiting."));
    }

private:
    struct State {
        std::mutex mutex;
        bool open = false;
        QList<std::shared_ptr<QPromise<void>>> waiting;
    };

    // Under the gate's mutex, so a stop and an opening never finish one promise twice.
    static void Finish(QPromise<void> &promise)
    {
        if (!promise.future().isFinished())
            promise.finish();
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The sign-in service as the account view model sees it. Browser mode with nobody
// remembered fails as the real one does; each kind of call can be held at a gate.
class FakeSignInService final : public Core::Identity::ISignInService
{
public:
    QCoro::Task<std::shared_ptr<Core::Identity::TokenCredential>> GetCredentialAsync(
        Core::Identity::SignInMode mode, std::stop_token token) override
    {
        ++credentialCalls;
        {
            const std::lock_guard guard(mutex);
            modes.append(mode);
            threads.append(QThread::currentThread());
        }
        const std::optional<Gate> gate = credentialGate;
        if (gate)
            co_await gate->WaitAsync(token);
        if (mode != Core::Identity::SignInMode::AzureCli && !account)
            throw Core::Identity::SignInRequiredException();
        co_return std::make_shared<FakeCredential>(mode);
    }

    QCoro::Task<Core::Identity::SignInAccount> SignInAsync(std::stop_token token) override
    {
        ++signInCalls;
        const std::optional<Gate> gate = signInGate;
        if (gate)
            co_await gate->WaitAsync(token);
        if (signInFailure)
            std::rethrow_exception(signInFailure);
        account = signInAnswer;
        // Copies throughout: QCoro moves from an lvalue given to co_return.
        Core::Identity::SignInAccount answer = signInAnswer;
        co_return answer;
    }

    QCoro::Task<std::optional<Core::Identity::SignInAccount>> GetAccountAsync(std::stop_token token) override
    {
        ++accountCalls;
        const std::optional<Gate> gate = accountGate;
        if (gate)
            co_await gate->WaitAsync(token);
        std::optional<Core::Identity::SignInAccount> remembered = account;
        co_return remembered;
    }

    bool SignOut() override
    {
        ++signOutCalls;
        if (signOutFailure)
            std::rethrow_exception(signOutFailure);
        return std::exchange(account, std::nullopt).has_value();
    }

    QList<Core::Identity::SignInMode> Modes() const
    {
        const std::lock_guard guard(mutex);
        return modes;
    }

    std::optional<Core::Identity::SignInAccount> account;
    Core::Identity::SignInAccount signInAnswer{QStringLiteral("new.user@example.com"), QStringLiteral("tenant-new")};
    std::exception_ptr signInFailure;
    std::exception_ptr signOutFailure;
    std::optional<Gate> credentialGate;
    std::optional<Gate> signInGate;
    std::optional<Gate> accountGate;

    std::atomic<int> credentialCalls = 0;
    int signInCalls = 0;
    int accountCalls = 0;
    int signOutCalls = 0;
    mutable std::mutex mutex;
    QList<Core::Identity::SignInMode> modes;
    QList<QThread *> threads;
};

// The photo service: every request waits until the test answers it.
class FakePhotoService final : public Core::Identity::IProfilePhotoService
{
public:
    struct Request {
        std::shared_ptr<Core::Identity::TokenCredential> credential;
        std::optional<QString> tenant;
        Gate gate;
        std::shared_ptr<std::optional<QByteArray>> answer = std::make_shared<std::optional<QByteArray>>();
        std::shared_ptr<std::exception_ptr> failure = std::make_shared<std::exception_ptr>();
    };

    QCoro::Task<std::optional<QByteArray>> GetMyPhotoAsync(std::shared_ptr<Core::Identity::TokenCredential> credential,
                                                           std::optional<QString> tenantId,
                                                           std::stop_token token) override
    {
        Request request{std::move(credential), std::move(tenantId), Gate{}};
        requests.append(request);
        co_await request.gate.WaitAsync(token);
        if (*request.failure)
            std::rethrow_exception(*request.failure);
        std::optional<QByteArray> answer = *request.answer;
        co_return answer;
    }

    void Answer(int index, std::optional<QByteArray> photo)
    {
        *requests[index].answer = std::move(photo);
        requests[index].gate.Open();
    }

    void Fail(int index, std::exception_ptr failure)
    {
        *requests[index].failure = std::move(failure);
        requests[index].gate.Open();
    }

    QList<Request> requests;
};

}
