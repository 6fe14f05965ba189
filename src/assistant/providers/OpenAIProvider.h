#pragma once

#include "assistant/IAssistantProvider.h"
#include "core/http/HttpClient.h"

#include <QStringView>

#include <array>

namespace Tarnwell::Assistant::Providers {

// The client of the OpenAI Chat Completions API: one streamed request per round of a
// question, its chunks read into a reply, and the list of chat models.
class OpenAIProvider final : public IAssistantProvider
{
public:
    // Words in the ids of models that are not for chat.
    static constexpr std::array<QStringView, 14> NonChatWords{
        u"audio", u"realtime", u"transcribe", u"tts",   u"embedding", u"image", u"moderation",
        u"search", u"instruct", u"whisper",   u"dall-e", u"sora",     u"codex", u"computer-use"};
    static constexpr QStringView Name = u"OpenAI";
    static constexpr int MaxTokens = 16000;

    // Sends through the providers' shared client.
    OpenAIProvider();
    // Sends through this client instead (tests: a client that trusts their own
    // certificate authority, or has a shorter limit). It must outlive every call.
    explicit OpenAIProvider(const Core::Http::HttpClient &client);

    QCoro::Task<AssistantReply> AskAsync(AssistantSettings settings, Core::SecretText key, QString systemPrompt,
                                         QList<AssistantMessage> messages, QList<AssistantAction> actions,
                                         TextCallback onText, std::stop_token token) override;

    QCoro::Task<QList<AssistantModel>> ListModelsAsync(AssistantSettings settings, Core::SecretText key,
                                                       std::stop_token token) override;

    // "gpt-" ids and "o" followed by a digit, in any letter case, without a word of
    // NonChatWords.
    static bool IsChatModel(QStringView id);

private:
    const Core::Http::HttpClient &m_client;
};

}
