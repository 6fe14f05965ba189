#pragma once

// Stand-ins for the run screen's tests: an in-memory secure store, a Yes/No window and a
// password dialog and pickers that answer from queues, and an account whose credential
// request waits until the run is stopped. SQL Server work goes to real SQL services
// pointed at a loopback test server.

#include "app/services/FanwickServices.h"
#include "app/services/ICredentialSource.h"
#include "app/windows/IFanwickWindows.h"
#include "core/Errors.h"
#include "core/ISecretStore.h"
#include "shell/dialogs/IDialogService.h"

#include <QCoroTimer>
#include <QHash>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Tarnwell::Testing::Run {

using Tarnwell::Core::SecretText;
using Tarnwell::Fanwick::Desktop::Services::ICredentialSource;
using Tarnwell::Fanwick::Desktop::Services::IFanwickWindows;
using Tarnwell::Fanwick::Desktop::Services::SqlPasswordAnswer;
using Credential = std::shared_ptr<Tarnwell::Core::Identity::TokenCredential>;

class MemoryStore : public Tarnwell::Core::ISecretStore
{
public:
    std::optional<SecretText> Get(const QString &key) override
    {
        std::lock_guard lock(m_lock);
        if (!m_values.contains(key))
            return std::nullopt;
        return m_values.value(key);
    }
    void Set(const QString &key, const SecretText &value) override
    {
        std::lock_guard lock(m_lock);
        m_values.insert(key, value);
    }
    bool Remove(const QString &key) override
    {
        std::lock_guard lock(m_lock);
        return m_values.remove(key) > 0;
    }

private:
    std::mutex m_lock;
    QHash<QString, SecretText> m_values;
};

struct Question {
    QString Text;
    QString Detail;
};

// The Yes/No confirmation: gives the queued answers in turn, Yes when none is queued.
class FakeDialogs : public Tarnwell::Desktop::Dialogs::IDialogService
{
public:
    QCoro::Task<bool> ConfirmAsync(QString question, QString detail) override
    {
        m_questions.push_back({question, detail});
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (m_answers.empty())
            co_return true;
        const bool answer = m_answers.front();
        m_answers.pop_front();
        co_return answer;
    }

    std::deque<bool> m_answers;
    std::vector<Question> m_questions;
};

// The password dialog and the run screen's pickers, answering from queues.
class FakeWindows : public IFanwickWindows
{
public:
    QCoro::Task<std::optional<SqlPasswordAnswer>> AskPasswordAsync(QString, QString,
                                                                   std::optional<QString> problem) override
    {
        m_problems.push_back(problem);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (m_passwords.empty())
            co_return std::nullopt;
        std::optional<QString> password = m_passwords.front();
        m_passwords.pop_front();
        if (!password)
            co_return std::nullopt;
        co_return SqlPasswordAnswer(SecretText::fromQString(*password), true);
    }
    QCoro::Task<std::optional<QString>> PickScriptAsync() override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return m_script;
    }
    QCoro::Task<std::optional<QString>> PickFolderAsync(QString title) override
    {
        m_folderTitles.append(title);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return m_folder;
    }
    QCoro::Task<void> OpenFileAsync(QString path) override
    {
        m_opened.append(path);
        co_return;
    }

    std::deque<std::optional<QString>> m_passwords;
    std::vector<std::optional<QString>> m_problems;
    std::optional<QString> m_script;
    std::optional<QString> m_folder;
    QStringList m_folderTitles;
    QStringList m_opened;
};

// The account: its credential request waits until the run is stopped, then fails as a
// stopped request does. Notes the thread it was asked on.
class WaitingAccount : public ICredentialSource
{
public:
    QCoro::Task<Credential> GetCredentialAsync(std::stop_token token) override
    {
        m_thread = QThread::currentThread();
        ++m_calls;
        while (!token.stop_requested())
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        throw Tarnwell::Core::OperationCanceledException(QStringLiteral("The operation was canceled."));
    }

    std::atomic<QThread *> m_thread = nullptr;
    std::atomic<int> m_calls = 0;
};

}
