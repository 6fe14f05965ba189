#pragma once

#include "assistant/AssistantActions.h"
#include "assistant/AssistantContext.h"

#include <functional>

namespace Tarnwell::Desktop::ViewModels {

// What a tool hands the conversation so the model can act in it: the actions offered in
// every request and the one function that runs a call and returns its result text (a
// failure is thrown). The record is the assistant's own, so the tool and the
// provider-neutral half share one definition.
using Assistant::AssistantActions;
using Assistant::AssistantRunFunction;

// What the tool tells the model about itself and what the user looks at; called afresh
// for every round of a question, on the UI thread.
using AssistantContextProvider = std::function<Assistant::AssistantContext()>;

}
