#pragma once

#include "core/SecretText.h"
#include "core/identity/SignInMode.h"
#include "core/identity/TokenCredential.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QList>
#include <QThread>

#include <chrono>
#include <exception>
#include <mutex>
#include <string>

namespace Tarnwell::Testing {

// A token credential that hands out a fixed token valid for an hour, or fails as told,
// and remembers what it was asked for and on which threads. Safe from any thread.
class FakeCredential final : public Core::Identity::TokenCredential
{
public:
    explicit FakeCredential(std::string token = "entra-token-42") : m_token(std::move(token)) {}
    // One made by a sign-in in this mode (as a sign-in service's fake hands out).
    explicit FakeCredential(Core::Identity::SignInMode mode) : Mode(mode), m_token("entra-token-42") {}

    QCoro::Task<Core::Identity::AccessToken> GetTokenAsync(Core::Identity::TokenRequestContext context,
                                                           std::stop_token) override
    {
        std::exception_ptr failure;
        std::chrono::milliseconds delay{0};
        {
            std::lock_guard lock(m_lock);
            m_requests.append(context);
            m_threads.append(QThread::currentThread());
            failure = m_failure;
            delay = m_delay;
        }
        if (failure)
            std::rethrow_exception(failure);
        if (delay.count() > 0)
            co_await QCoro::sleepFor(delay);
        co_return Core::Identity::AccessToken{Core::SecretText(m_token), QDateTime::currentDateTimeUtc().addSecs(3600)};
    }

    // Every later request fails with this error.
    void FailWith(std::exception_ptr failure)
    {
        std::lock_guard lock(m_lock);
        m_failure = std::move(failure);
    }
    // Every later token comes after this long, as from a real sign-in.
    void SetDelay(std::chrono::milliseconds delay)
    {
        std::lock_guard lock(m_lock);
        m_delay = delay;
    }
    QList<Core::Identity::TokenRequestContext> Requests()
    {
        std::lock_guard lock(m_lock);
        return m_requests;
    }
    QList<QThread *> Threads()
    {
        std::lock_guard lock(m_lock);
        return m_threads;
    }

    const Core::Identity::SignInMode Mode = Core::Identity::SignInMode::Browser;

private:
    const std::string m_token;
    std::mutex m_lock;
    std::exception_ptr m_failure;
    std::chrono::milliseconds m_delay{0};
    QList<Core::Identity::TokenRequestContext> m_requests;
    QList<QThread *> m_threads;
};

}
