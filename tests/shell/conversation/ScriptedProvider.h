#pragma once

// A model provider that answers from a script, in process, for the conversation's
// tests: each request takes the next step, streams its chunks through the text
// callback and gives its reply, its failure, or waits for the stop.

#include "assistant/AssistantException.h"
#include "support/fakes/MemorySecretStore.h"
#include "assistant/IAssistantProvider.h"
#include "core/Errors.h"
#include "core/ISecretStore.h"

#include <QCoro/QCoroTimer>
#include <QHash>

#include <chrono>
#include <exception>
#include <functional>
#include <string>

namespace Tarnwell::Testing {

struct ScriptedStep
{
    QStringList Chunks;
    Assistant::AssistantReply Reply;
    std::exception_ptr Failure;
    // Waits until the request's token is cancelled, then fails as cancelled.
    bool WaitForStop = false;
};

class ScriptedProvider : public Assistant::IAssistantProvider
{
public:
    QList<ScriptedStep> Steps;
    // What each request carried, in order.
    QList<QList<Assistant::AssistantMessage>> Requests;
    QList<QList<Assistant::AssistantAction>> Offered;
    // Runs as a request arrives, before its step.
    std::function<void()> OnRequest;
    // While true, answers wait: a test looks at what shows before the first words come
    // however slowly it runs.
    bool Held = false;

    QCoro::Task<Assistant::AssistantReply> AskAsync(Assistant::AssistantSettings, Core::SecretText, QString,
                                                    QList<Assistant::AssistantMessage> messages,
                                                    QList<Assistant::AssistantAction> actions, TextCallback onText,
                                                    std::stop_token token) override
    {
        Requests.append(messages);
        Offered.append(actions);
        if (OnRequest)
            OnRequest();
        if (Steps.isEmpty())
            throw Assistant::AssistantException(QStringLiteral("The script has no more steps."));
        const ScriptedStep step = Steps.takeFirst();
        // A real provider answers later, never inside the call.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        while (Held)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        for (const QString &chunk : step.Chunks) {
            if (onText)
                co_await onText(chunk);
        }
        if (step.WaitForStop) {
            while (!token.stop_requested())
                co_await QCoro::sleepFor(std::chrono::milliseconds(2));
            throw Core::OperationCanceledException(QStringLiteral("The operation was canceled."));
        }
        if (step.Failure)
            std::rethrow_exception(step.Failure);
        co_return step.Reply;
    }

    QCoro::Task<QList<Assistant::AssistantModel>> ListModelsAsync(Assistant::AssistantSettings, Core::SecretText,
                                                                  std::stop_token) override
    {
        co_return {};
    }
};

// A reply with text only.
inline Assistant::AssistantReply TextReply(const QString &text, const QString &model = QStringLiteral("model-1"))
{
    Assistant::AssistantReply reply;
    reply.Text = text;
    reply.Model = model;
    return reply;
}

// A reply that asks for actions, with the words the model wrote before them.
inline Assistant::AssistantReply CallsReply(const QList<Assistant::AssistantCall> &calls, const QString &text = {})
{
    Assistant::AssistantReply reply = TextReply(text);
    reply.StopReason = QStringLiteral("tool_use");
    reply.Calls = Assistant::AssistantListOf(calls);
    return reply;
}

}
