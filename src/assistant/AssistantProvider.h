#pragma once

namespace Tarnwell::Assistant {

// The model provider whose API the assistant talks to.
enum class AssistantProvider {
    Anthropic = 0,
    OpenAI = 1,
};

}
