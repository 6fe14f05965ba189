#pragma once

#include "shell/assistant/AssistantConversation.h"
#include "shell/assistant/AssistantDockViewModel.h"
#include "shell/assistant/AssistantPanelViewModel.h"
#include "shell/assistantsettings/AssistantSettingsViewModel.h"
#include "shell/conversation/AssistantBlockViewModel.h"
#include "shell/conversation/AssistantImageViewModel.h"
#include "shell/conversation/AssistantMessageViewModel.h"
#include "shell/conversation/AssistantViewModel.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace Tarnwell::Desktop::Views {

// The assistant dock's and panel's view models, which live in the shell library
// without QML, made known to the views under their own names.
struct AssistantDockViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::ViewModels::AssistantDockViewModel)
    QML_NAMED_ELEMENT(AssistantDockViewModel)
};

struct AssistantPanelViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::ViewModels::AssistantPanelViewModel)
    QML_NAMED_ELEMENT(AssistantPanelViewModel)
};

struct AssistantSettingsViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::ViewModels::AssistantSettingsViewModel)
    QML_NAMED_ELEMENT(AssistantSettingsViewModel)
    QML_UNCREATABLE("The assistant settings' view model is made by the panel.")
};

struct AssistantConversationForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::ViewModels::AssistantConversation)
    QML_NAMED_ELEMENT(AssistantConversation)
    QML_UNCREATABLE("A conversation is made by the tool and given to the assistant panel.")
};

// The conversation and its items, typed for the panel's templates; the tool makes them.
struct AssistantViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::ViewModels::AssistantViewModel)
    QML_NAMED_ELEMENT(AssistantViewModel)
    QML_UNCREATABLE("The conversation is made by the tool.")
};

struct AssistantMessageViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::ViewModels::AssistantMessageViewModel)
    QML_NAMED_ELEMENT(AssistantMessageViewModel)
    QML_UNCREATABLE("A message is made by the conversation.")
};

struct AssistantBlockViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::ViewModels::AssistantBlockViewModel)
    QML_NAMED_ELEMENT(AssistantBlockViewModel)
    QML_UNCREATABLE("A block is made by its message.")
};

struct AssistantImageViewModelForeign
{
    Q_GADGET
    QML_FOREIGN(Tarnwell::Desktop::ViewModels::AssistantImageViewModel)
    QML_NAMED_ELEMENT(AssistantImageViewModel)
    QML_UNCREATABLE("An image is made by the conversation.")
};

}
