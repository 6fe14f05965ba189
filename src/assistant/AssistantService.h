#pragma once

#include "assistant/AssistantModel.h"
#include "assistant/AssistantProvider.h"
#include "assistant/AssistantReply.h"
#include "assistant/AssistantRequest.h"
#include "assistant/AssistantSecrets.h"
#include "assistant/AssistantSettingsStore.h"
#include "assistant/IAssistantProvider.h"
#include "assistant/SystemPrompt.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnwell::Assistant {

// The one entry point of the assistant: loads the settings and the key afresh for every
// call, turns a request into the messages a provider gets, picks the provider's client
// and turns network failures and time-outs into sentences for the user.
class AssistantService
{
public:
    static constexpr QStringView SystemPrompt = Assistant::SystemPrompt;
    // The task of a round that only carries action results back.
    static constexpr QStringView CarryOnTask = u"Carry on with the results of the actions above.";
    // How many of the latest history messages a request sends at most.
    static constexpr int HistoryWindow = 20;
    static constexpr QStringView TestTool = u"Tarnwell";
    static constexpr QStringView TestTask = u"Reply with the single word OK.";

    // The provider, when given, is used instead of the built-in clients.
    AssistantService(AssistantSettingsStore store, AssistantSecrets secrets,
                     std::shared_ptr<IAssistantProvider> provider = nullptr);

    const AssistantSettingsStore &Store() const noexcept { return m_store; }
    const AssistantSecrets &Secrets() const noexcept { return m_secrets; }

    // One round of a question. A missing setting or key and a bad image fail before any
    // network access. The service must outlive the call.
    QCoro::Task<AssistantReply> AskAsync(AssistantRequest request, IAssistantProvider::TextCallback onText = {},
                                         std::stop_token token = {}) const;

    // The models of a provider, for the settings dialog; a given key is used instead of
    // the saved one.
    QCoro::Task<QList<AssistantModel>> ModelsAsync(AssistantProvider provider, std::optional<QString> endpoint,
                                                   std::optional<QString> key, std::stop_token token = {}) const;

    // Asks the saved provider and model to reply with one word.
    QCoro::Task<AssistantReply> TestAsync(std::stop_token token = {}) const;

    // What is sent for the request: the recent history, trimmed and scrubbed, then one
    // user message with the images and the CONTEXT block.
    static QList<AssistantMessage> Messages(const AssistantRequest &request);

    // The saved settings, validated; AssistantException when there are none or they are bad.
    AssistantSettings Ready() const;

    // A new client for the provider.
    static std::unique_ptr<IAssistantProvider> ProviderFor(AssistantProvider provider);

private:
    std::shared_ptr<IAssistantProvider> ClientFor(AssistantProvider provider) const;

    const AssistantSettingsStore m_store;
    const AssistantSecrets m_secrets;
    const std::shared_ptr<IAssistantProvider> m_provider;
};

}
