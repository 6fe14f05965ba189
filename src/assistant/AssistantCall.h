#pragma once

#include "assistant/AssistantList.h"
#include "assistant/AssistantThought.h"

#include <QString>

namespace Tarnwell::Assistant {

// The model's request to run one action.
struct AssistantCall
{
    QString Id;
    QString Name;
    QString Arguments; // JSON text, as the model wrote it
    // The reasoning of the answer that asked for this call, on the first call of an
    // answer only; its action message carries it back to the provider.
    AssistantList<AssistantThought> Thoughts;

    friend bool operator==(const AssistantCall &, const AssistantCall &) = default;
};

}
