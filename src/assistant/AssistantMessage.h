#pragma once

#include "assistant/AssistantImage.h"
#include "assistant/AssistantList.h"
#include "assistant/AssistantRole.h"
#include "assistant/AssistantThought.h"

#include <QString>

#include <optional>

namespace Tarnwell::Assistant {

// One message of a conversation as sent to a provider.
struct AssistantMessage
{
    AssistantRole Role = AssistantRole::User;
    // The question or answer; for an action call the text the model wrote with it (often
    // empty); for a result the text the action returned.
    QString Text;
    // The provider's id of the call, the same on an action message and its result.
    std::optional<QString> CallId;
    // The action called and its arguments as JSON text; on action messages only.
    std::optional<QString> Action;
    std::optional<QString> Arguments;
    // Pictures sent with a question; absent on every other message.
    AssistantList<AssistantImage> Images;
    // On an action message: the reasoning of the answer that asked for the call, sent
    // back first in that turn. Never scrubbed or changed: it is sealed.
    AssistantList<AssistantThought> Thoughts;

    friend bool operator==(const AssistantMessage &, const AssistantMessage &) = default;
};

}
