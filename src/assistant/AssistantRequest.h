#pragma once

#include "assistant/AssistantAction.h"
#include "assistant/AssistantContext.h"
#include "assistant/AssistantImage.h"
#include "assistant/AssistantList.h"
#include "assistant/AssistantMessage.h"

#include <QString>

#include <optional>

namespace Tarnwell::Assistant {

// One round of a question.
struct AssistantRequest
{
    AssistantContext Context;
    // The conversation so far, oldest first, without the new question (absent = none).
    AssistantList<AssistantMessage> History;
    // Empty or absent on the later rounds that only carry action results back.
    std::optional<QString> Task;
    AssistantList<AssistantAction> Actions; // absent = none offered
    AssistantList<AssistantImage> Images;   // first round only

    friend bool operator==(const AssistantRequest &, const AssistantRequest &) = default;
};

}
