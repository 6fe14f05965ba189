#pragma once

// The stores a tool services bag stands on, made afresh in a temporary folder for each
// test function: SQL passwords over an in-memory secure store, an assistant service over
// a secure store of its own, the desktop settings and the saved lists. A test names its
// own dialogs (and which answer they give), windows and account, then makes the bag over
// them.

#include "app/lists/ListStore.h"
#include "app/services/FanwickServices.h"
#include "assistant/AssistantSecrets.h"
#include "assistant/AssistantService.h"
#include "assistant/AssistantSettingsStore.h"
#include "shell/settings/SettingsStore.h"
#include "sql/SqlPasswords.h"
#include "support/fakes/FakeDialogs.h"
#include "support/fakes/MemorySecretStore.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <vector>

namespace Tarnwell::Testing::App {

using Credential = std::shared_ptr<Tarnwell::Core::Identity::TokenCredential>;
using Tarnwell::Fanwick::Desktop::Services::FanwickServices;

// A factory that notes the credential of every SQL service it makes, then has make make it.
inline FanwickServices::SqlServiceFactory Recording(std::shared_ptr<std::vector<Credential>> made,
                                                    FanwickServices::SqlServiceFactory make)
{
    return [made = std::move(made), make = std::move(make)](Credential credential) {
        made->push_back(credential);
        return make(std::move(credential));
    };
}

// SetUpStores in init, TearDownStores in cleanup. PasswordStore is the secure store
// under the password memory (a MemorySecretStore or a test's own kind of it).
template<typename PasswordStore = MemorySecretStore>
class AppStores
{
protected:
    std::optional<QTemporaryDir> m_dir;
    std::shared_ptr<PasswordStore> m_store;
    std::unique_ptr<Tarnwell::Sql::SqlPasswords> m_passwords;
    std::unique_ptr<MemorySecretStore> m_assistantStore;
    std::unique_ptr<Tarnwell::Assistant::AssistantService> m_assistant;
    std::unique_ptr<Tarnwell::Desktop::Settings::SettingsStore> m_settings;
    std::unique_ptr<Tarnwell::Fanwick::Desktop::Lists::ListStore> m_lists;
    std::unique_ptr<FakeDialogs> m_dialogs;
    std::unique_ptr<FanwickServices> m_services;

    QString ListsPath() const { return m_dir->filePath(QStringLiteral("fanwick-desktop.json")); }

    void SetUpStores()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_store = std::make_shared<PasswordStore>();
        m_passwords = std::make_unique<Tarnwell::Sql::SqlPasswords>(m_store);
        m_assistantStore = std::make_unique<MemorySecretStore>();
        m_assistant = std::make_unique<Tarnwell::Assistant::AssistantService>(
            Tarnwell::Assistant::AssistantSettingsStore(m_dir->filePath(QStringLiteral("assistant.json"))),
            Tarnwell::Assistant::AssistantSecrets(*m_assistantStore));
        m_settings = std::make_unique<Tarnwell::Desktop::Settings::SettingsStore>(
            m_dir->filePath(QStringLiteral("desktop.json")));
    }

    // A new bag (and a new list store over the lists file as it is now, ListsPath unless
    // another is named) over the given factory, account and windows, and the test's
    // dialogs.
    template<typename Account, typename Windows>
    FanwickServices &MakeServices(FanwickServices::SqlServiceFactory factory, Account &account, Windows &windows,
                                  const QString &listsPath = {})
    {
        m_services.reset();
        m_lists = std::make_unique<Tarnwell::Fanwick::Desktop::Lists::ListStore>(listsPath.isEmpty() ? ListsPath()
                                                                                                     : listsPath);
        m_services = std::make_unique<FanwickServices>(std::move(factory), account, *m_assistant, *m_settings,
                                                       *m_lists, *m_dialogs, windows, *m_passwords);
        return *m_services;
    }

    // The bag goes before the password memory it uses.
    void TearDownStores()
    {
        m_services.reset();
        m_passwords.reset();
    }
};

}
