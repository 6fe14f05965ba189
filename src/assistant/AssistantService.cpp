#include "assistant/AssistantService.h"

#include "assistant/AssistantException.h"
#include "assistant/AssistantImages.h"
#include "assistant/AssistantPrompt.h"
#include "assistant/providers/AnthropicProvider.h"
#include "assistant/providers/OpenAIProvider.h"
#include "core/diagnostics/SecretScrubber.h"
#include "core/http/HttpClient.h"

namespace Tarnwell::Assistant {

namespace {

using Core::Diagnostics::SecretScrubber;

bool IsBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

bool IsTurn(AssistantRole role)
{
    return role == AssistantRole::User || role == AssistantRole::Assistant;
}

// The whole sentence is scrubbed: the address may carry a user name and password.
AssistantException Unreachable(const AssistantSettings &settings, const QString &failure)
{
    return AssistantException(SecretScrubber::Scrub(QStringLiteral("Could not reach ") + settings.ProviderName() +
                                                    QStringLiteral(" at ") + settings.EndpointOrDefault() +
                                                    QStringLiteral(": ") + SecretScrubber::Scrub(failure)),
                              std::current_exception());
}

AssistantException TooSlow(const AssistantSettings &settings)
{
    return AssistantException(settings.ProviderName() + QStringLiteral(" took too long to answer."),
                              std::current_exception());
}

std::optional<Core::SecretText> Present(std::optional<Core::SecretText> key)
{
    if (key && key->isEmpty())
        return std::nullopt;
    return key;
}

}

AssistantService::AssistantService(AssistantSettingsStore store, AssistantSecrets secrets,
                                   std::shared_ptr<IAssistantProvider> provider)
    : m_store(std::move(store)), m_secrets(std::move(secrets)), m_provider(std::move(provider))
{
}

AssistantSettings AssistantService::Ready() const
{
    const std::optional<AssistantSettings> settings = m_store.Load();
    if (!settings)
        throw AssistantException(QStringLiteral("The assistant is not set up. Pick a provider and a model, and save "
                                                "its key, with: tarnwell assistant setup"));
    return settings->Checked();
}

std::unique_ptr<IAssistantProvider> AssistantService::ProviderFor(AssistantProvider provider)
{
    if (provider == AssistantProvider::OpenAI)
        return std::make_unique<Providers::OpenAIProvider>();
    return std::make_unique<Providers::AnthropicProvider>();
}

std::shared_ptr<IAssistantProvider> AssistantService::ClientFor(AssistantProvider provider) const
{
    return m_provider ? m_provider : std::shared_ptr<IAssistantProvider>(ProviderFor(provider));
}

QCoro::Task<AssistantReply> AssistantService::AskAsync(AssistantRequest request,
                                                       IAssistantProvider::TextCallback onText,
                                                       std::stop_token token) const
{
    const AssistantSettings settings = Ready();
    const std::optional<Core::SecretText> key = Present(m_secrets.Store().Get(AssistantSecrets::Key(settings.Provider)));
    if (!key)
        throw AssistantException(QStringLiteral("The ") + settings.ProviderName() +
                                 QStringLiteral(" key is not saved. Save it with: tarnwell assistant setup"));
    QList<AssistantMessage> messages = Messages(request);
    const std::shared_ptr<IAssistantProvider> client = ClientFor(settings.Provider);

    try {
        co_return co_await client->AskAsync(settings, *key, SystemPrompt.toString(), std::move(messages),
                                            ItemsOf(request.Actions), std::move(onText), token);
    } catch (const Core::Http::HttpRequestException &failure) {
        throw Unreachable(settings, failure.message());
    } catch (const Core::TimeoutException &) {
        throw TooSlow(settings);
    } catch (const Core::OperationCanceledException &) {
        if (token.stop_requested())
            throw;
        throw TooSlow(settings);
    }
}

QCoro::Task<QList<AssistantModel>> AssistantService::ModelsAsync(AssistantProvider provider,
                                                                 std::optional<QString> endpoint,
                                                                 std::optional<QString> key,
                                                                 std::stop_token token) const
{
    AssistantSettings wanted;
    wanted.Provider = provider;
    wanted.Endpoint = std::move(endpoint);
    wanted.Model = QStringLiteral("list");
    const AssistantSettings settings = wanted.Checked();

    std::optional<Core::SecretText> secret;
    if (!IsBlank(key))
        secret = Core::SecretText::fromQString(key->trimmed());
    else
        secret = Present(m_secrets.Store().Get(AssistantSecrets::Key(provider)));
    if (!secret)
        throw AssistantException(QStringLiteral("The ") + settings.ProviderName() +
                                 QStringLiteral(" key is not saved. Give it, or save it with: tarnwell assistant setup"));
    const std::shared_ptr<IAssistantProvider> client = ClientFor(provider);

    try {
        co_return co_await client->ListModelsAsync(settings, *secret, token);
    } catch (const Core::Http::HttpRequestException &failure) {
        throw Unreachable(settings, failure.message());
    } catch (const Core::TimeoutException &) {
        throw TooSlow(settings);
    } catch (const Core::OperationCanceledException &) {
        if (token.stop_requested())
            throw;
        throw TooSlow(settings);
    }
}

QCoro::Task<AssistantReply> AssistantService::TestAsync(std::stop_token token) const
{
    AssistantRequest request;
    request.Context.Tool = TestTool.toString();
    request.Task = TestTask.toString();
    return AskAsync(std::move(request), {}, std::move(token));
}

QList<AssistantMessage> AssistantService::Messages(const AssistantRequest &request)
{
    const QList<AssistantMessage> &history = ItemsOf(request.History);
    QList<AssistantMessage> messages;
    for (qsizetype i = std::max<qsizetype>(0, history.size() - HistoryWindow); i < history.size(); ++i) {
        const AssistantMessage &message = history.at(i);
        if (IsTurn(message.Role) && message.Text.trimmed().isEmpty())
            continue;
        AssistantMessage copy;
        copy.Role = message.Role;
        copy.Text = SecretScrubber::Scrub(message.Text);
        copy.CallId = message.CallId;
        copy.Action = message.Action;
        copy.Thoughts = message.Thoughts;
        if (message.Arguments)
            copy.Arguments = SecretScrubber::Scrub(*message.Arguments);
        messages.append(std::move(copy));
    }

    // A conversation starts with a question; results whose call fell outside the window
    // answer nothing; an unanswered question and calls without results are left out.
    while (!messages.isEmpty() && messages.first().Role != AssistantRole::User)
        messages.removeFirst();
    while (messages.size() >= 2 && messages.at(1).Role == AssistantRole::Result)
        messages.removeAt(1);
    if (!messages.isEmpty() && messages.last().Role == AssistantRole::User)
        messages.removeLast();
    while (!messages.isEmpty() && messages.last().Role == AssistantRole::Action)
        messages.removeLast();

    std::optional<QString> task = request.Task;
    if (IsBlank(task) && !messages.isEmpty() && messages.last().Role == AssistantRole::Result)
        task = CarryOnTask.toString();

    AssistantImages::Check(request.Images);
    AssistantMessage question;
    question.Role = AssistantRole::User;
    question.Text = AssistantPrompt::ContextBlock(request.Context, task);
    if (!ItemsOf(request.Images).isEmpty())
        question.Images = request.Images;
    messages.append(std::move(question));
    return messages;
}

}
