#pragma once

#include "shell/assistant/AssistantConversation.h"
#include "shell/assistant/AssistantDockViewModel.h"
#include "shell/assistant/AssistantPanelViewModel.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace Tarnwell::Desktop::Views {

// The assistant dock's and panel's view models, which live in the shell library
// without QML, made known to the views under their own names.
struct AssistantDockViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::AssistantDockViewModel)
    QML_NAMED_ELEMENT(AssistantDockViewModel)
};

struct AssistantPanelViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::AssistantPanelViewModel)
    QML_NAMED_ELEMENT(AssistantPanelViewModel)
};

struct AssistantConversationForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::AssistantConversation)
    QML_NAMED_ELEMENT(AssistantConversation)
    QML_UNCREATABLE("A conversation is made by the tool and given to the assistant panel.")
};

}
