#pragma once

#include "assistant/IAssistantProvider.h"
#include "core/http/HttpClient.h"

#include <QStringView>

#include <array>

namespace Tarnwell::Assistant::Providers {

// The client of the Anthropic Messages API: one streamed request per round of a
// question, its server-sent events read into a reply, and the model list.
class AnthropicProvider final : public IAssistantProvider
{
public:
    // Model-id prefixes of the families that take the fallback and effort options.
    static constexpr std::array<QStringView, 5> CurrentFamilies{
        u"claude-opus-5", u"claude-sonnet-5", u"claude-haiku-5", u"claude-fable-5", u"claude-mythos-5"};
    static constexpr QStringView Name = u"Anthropic";
    static constexpr char ApiVersion[] = "2026-10-21";
    static constexpr char FallbackBeta[] = "server-side-fallback-2026-07-01";
    static constexpr int MaxTokens = 16000;

    // Sends through the providers' shared client.
    AnthropicProvider();
    // Sends through this client instead (tests: a client that trusts their own
    // certificate authority, or has a shorter limit). It must outlive every call.
    explicit AnthropicProvider(const Core::Http::HttpClient &client);

    QCoro::Task<AssistantReply> AskAsync(AssistantSettings settings, Core::SecretText key, QString systemPrompt,
                                         QList<AssistantMessage> messages, QList<AssistantAction> actions,
                                         TextCallback onText, std::stop_token token) override;

    QCoro::Task<QList<AssistantModel>> ListModelsAsync(AssistantSettings settings, Core::SecretText key,
                                                       std::stop_token token) override;

    // The model id, trimmed, begins with one of CurrentFamilies in any letter case.
    static bool IsCurrent(QStringView model);

private:
    const Core::Http::HttpClient &m_client;
};

}
