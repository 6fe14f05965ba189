#pragma once

#include "assistant/AssistantCall.h"
#include "assistant/AssistantList.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace Tarnwell::Assistant {

// One answer of a provider.
struct AssistantReply
{
    QString Text;
    QString Model; // as the provider names it
    std::int32_t InputTokens = 0;
    std::int32_t OutputTokens = 0;
    std::optional<QString> StopReason; // as the provider spells it
    bool Refused = false;
    AssistantList<AssistantCall> Calls; // in the provider's order; absent when none

    // The answer stopped at its length limit.
    bool WasCut() const
    {
        return StopReason && (*StopReason == u"max_tokens" || *StopReason == u"length");
    }
    bool NeedsActions() const { return Calls && !Calls->isEmpty(); }

    friend bool operator==(const AssistantReply &, const AssistantReply &) = default;
};

}
