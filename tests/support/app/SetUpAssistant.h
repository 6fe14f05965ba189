#pragma once

// An assistant service that is set up: the settings saved in their file, a key for their
// provider in an in-memory secure store, and the provider client the test gives.

#include "assistant/AssistantSecrets.h"
#include "assistant/AssistantService.h"
#include "assistant/AssistantSettingsStore.h"
#include "support/fakes/MemorySecretStore.h"

#include <memory>

namespace Tarnwell::Testing::App {

struct SetUpAssistant {
    SetUpAssistant(const QString &settingsPath, const Tarnwell::Assistant::AssistantSettings &settings,
                   const QString &key, std::shared_ptr<Tarnwell::Assistant::IAssistantProvider> provider)
        : store(settingsPath)
    {
        store.Save(settings);
        secrets.Set(settings.Provider, key);
        service = std::make_unique<Tarnwell::Assistant::AssistantService>(store, secrets, std::move(provider));
    }

    Tarnwell::Assistant::AssistantSettingsStore store;
    MemorySecretStore keys;
    Tarnwell::Assistant::AssistantSecrets secrets{keys};
    std::unique_ptr<Tarnwell::Assistant::AssistantService> service;
};

}
