#pragma once

namespace Tarnwell::Assistant {

// Who a conversation message comes from.
enum class AssistantRole {
    User = 0,      // a question (or the message that carries the CONTEXT block)
    Assistant = 1, // an answer in plain text
    Action = 2,    // the model's request to run one action of the tool
    Result = 3,    // what running that action gave back
};

}
