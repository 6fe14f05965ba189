#pragma once

// The tool's services for the assistant actions' tests: the lists file, the assistant's
// settings and key and the SQL passwords in a temporary folder or in memory, a Yes/No
// dialog that answers from a queue, and no Entra account. Script files go to the
// folder too; the per-user data folder (where write_script keeps its files) is a fresh
// temporary one.

#include "app/lists/ListStore.h"
#include "app/services/FanwickServices.h"
#include "app/windows/IFanwickWindows.h"
#include "assistant/AssistantSecrets.h"
#include "assistant/AssistantService.h"
#include "assistant/AssistantSettingsStore.h"
#include "core/Errors.h"
#include "core/ISecretStore.h"
#include "shell/dialogs/IDialogService.h"
#include "shell/settings/SettingsStore.h"
#include "sql/SqlPasswords.h"
#include "support/TempDataFolder.h"

#include <QCoroTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

namespace Tarnwell::Testing {

class MemoryKeys : public Core::ISecretStore
{
public:
    std::optional<Core::SecretText> Get(const QString &key) override
    {
        std::lock_guard lock(m_lock);
        if (!m_values.contains(key))
            return std::nullopt;
        return m_values.value(key);
    }
    void Set(const QString &key, const Core::SecretText &value) override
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
    QHash<QString, Core::SecretText> m_values;
};

// The change confirmation: the queued answers in turn, Yes when none is queued.
class QueuedDialogs : public Desktop::Dialogs::IDialogService
{
public:
    QCoro::Task<bool> ConfirmAsync(QString question, QString) override
    {
        Questions.append(question);
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (Answers.empty())
            co_return true;
        const bool answer = Answers.front();
        Answers.pop_front();
        co_return answer;
    }

    std::deque<bool> Answers;
    QStringList Questions;
};

// No dialog ever answers: a password prompt is left without an answer.
class SilentWindows : public Fanwick::Desktop::Services::IFanwickWindows
{
public:
    QCoro::Task<std::optional<Fanwick::Desktop::Services::SqlPasswordAnswer>>
    AskPasswordAsync(QString, QString, std::optional<QString>) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return std::nullopt;
    }
};

// No Entra account: a run on SQL logins never asks for one.
class NoAccount : public Fanwick::Desktop::Services::ICredentialSource
{
public:
    QCoro::Task<std::shared_ptr<Core::Identity::TokenCredential>> GetCredentialAsync(std::stop_token) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw Core::InvalidOperationException(QStringLiteral("Sign in to Tarnwell first."));
    }
};

struct ActionsDesk
{
    ActionsDesk()
        : passwords(std::make_shared<MemoryKeys>())
        , assistant(Assistant::AssistantSettingsStore(folder.filePath(QStringLiteral("assistant.json"))),
                    Assistant::AssistantSecrets(assistantKeys))
        , settings(folder.filePath(QStringLiteral("desktop.json")))
        , lists(folder.filePath(QStringLiteral("fanwick-desktop.json")))
        , services(Fanwick::Desktop::Services::FanwickServices::SqlServices(passwords), account, assistant, settings,
                   lists, dialogs, windows, passwords)
    {
    }

    // A script file in the folder.
    QString Script(const QString &text, const QString &name = QStringLiteral("s.sql")) const
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write the script");
        file.write(text.toUtf8());
        return path;
    }

    TempDataFolder dataFolder;
    QTemporaryDir folder;
    MemoryKeys assistantKeys;
    Sql::SqlPasswords passwords;
    Assistant::AssistantService assistant;
    Desktop::Settings::SettingsStore settings;
    Fanwick::Desktop::Lists::ListStore lists;
    QueuedDialogs dialogs;
    SilentWindows windows;
    NoAccount account;
    Fanwick::Desktop::Services::FanwickServices services;
};

}
