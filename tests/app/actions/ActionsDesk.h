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
#include "support/FileBytes.h"
#include "support/TempDataFolder.h"
#include "support/fakes/FakeAccount.h"
#include "support/fakes/FakeDialogs.h"
#include "support/fakes/MemorySecretStore.h"

#include <QCoroTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

namespace Tarnwell::Testing {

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

struct ActionsDesk
{
    ActionsDesk()
        : passwords(std::make_shared<MemorySecretStore>())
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
        return WrittenFile(folder.filePath(name), text.toUtf8());
    }

    TempDataFolder dataFolder;
    QTemporaryDir folder;
    MemorySecretStore assistantKeys;
    Sql::SqlPasswords passwords;
    Assistant::AssistantService assistant;
    Desktop::Settings::SettingsStore settings;
    Fanwick::Desktop::Lists::ListStore lists;
    FakeDialogs dialogs{/*unqueuedAnswer=*/true};
    SilentWindows windows;
    // No Entra account: a run on SQL logins never asks for one.
    FakeAccount account{FakeAccount::Mode::NotSignedIn};
    Fanwick::Desktop::Services::FanwickServices services;
};

}
