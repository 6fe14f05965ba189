#pragma once

#include <QString>

namespace Tarnwell::Assistant {

// One block of the model's own reasoning, kept exactly as it streamed. It is never
// shown; a provider that requires it gets it back unchanged, signature and all, at the
// start of the turn it came in, or refuses the next round.
struct AssistantThought
{
    enum class Kind { Thinking, Redacted };

    Kind Type = Kind::Thinking;
    QString Text;      // the reasoning; empty for a redacted block
    QString Signature; // the provider's seal over the reasoning
    QString Data;      // the sealed content of a redacted block

    friend bool operator==(const AssistantThought &, const AssistantThought &) = default;
};

}
