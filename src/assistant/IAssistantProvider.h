#pragma once

#include "assistant/AssistantAction.h"
#include "assistant/AssistantMessage.h"
#include "assistant/AssistantModel.h"
#include "assistant/AssistantReply.h"
#include "assistant/AssistantSettings.h"
#include "core/SecretText.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <stop_token>

namespace Tarnwell::Assistant {

// A model provider's client. Arguments are taken by value: the calls are coroutines and
// must not refer to the caller's objects after their first suspension.
class IAssistantProvider
{
public:
    // Gets one piece of answer text as it arrives; may be empty (not wanted).
    using TextCallback = std::function<QCoro::Task<void>(QString)>;

    virtual ~IAssistantProvider() = default;

    // Sends the conversation and reads the answer. The actions may be empty.
    virtual QCoro::Task<AssistantReply> AskAsync(AssistantSettings settings, Core::SecretText key,
                                                 QString systemPrompt, QList<AssistantMessage> messages,
                                                 QList<AssistantAction> actions, TextCallback onText,
                                                 std::stop_token token) = 0;

    virtual QCoro::Task<QList<AssistantModel>> ListModelsAsync(AssistantSettings settings, Core::SecretText key,
                                                               std::stop_token token) = 0;
};

}
