#pragma once

#include "app/services/ICredentialSource.h"
#include "core/Errors.h"
#include "core/identity/SignInRequiredException.h"
#include "support/fakes/FakeCredential.h"

#include <QCoroTimer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>

namespace Tarnwell::Testing {

// The signed-in account as the tool's Entra work sees it. The test names how it answers:
// Give hands out one credential a moment later; SignedOut fails as a sign-in that is
// needed does; NotSignedIn fails as a tool that was never signed in to does; WaitForStop
// waits until the request is stopped. A stopped request fails as cancelled. It notes how
// often and on which thread it was asked, and whether the request could be stopped.
class FakeAccount : public Fanwick::Desktop::Services::ICredentialSource
{
public:
    enum class Mode { Give, SignedOut, NotSignedIn, WaitForStop };

    explicit FakeAccount(Mode mode) : m_mode(mode) {}

    QCoro::Task<std::shared_ptr<Core::Identity::TokenCredential>> GetCredentialAsync(std::stop_token token) override
    {
        ++m_calls;
        m_thread = QThread::currentThread();
        m_tokenCanStop = token.stop_possible();
        if (m_mode == Mode::WaitForStop) {
            while (!token.stop_requested())
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        } else {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        }
        if (token.stop_requested())
            throw Core::OperationCanceledException(QStringLiteral("The operation was canceled."));
        if (m_mode == Mode::SignedOut)
            throw Core::Identity::SignInRequiredException();
        if (m_mode == Mode::NotSignedIn)
            throw Core::InvalidOperationException(QStringLiteral("Sign in to Tarnwell first."));
        co_return m_credential;
    }

    std::atomic<Mode> m_mode;
    const std::shared_ptr<Core::Identity::TokenCredential> m_credential = std::make_shared<FakeCredential>();
    std::atomic<int> m_calls = 0;
    std::atomic<QThread *> m_thread = nullptr;
    std::atomic<bool> m_tokenCanStop = false;
};

}
