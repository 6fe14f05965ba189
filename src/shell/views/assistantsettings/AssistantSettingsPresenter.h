#pragma once

#include <QCoroTask>
#include <QVariant>

class QWindow;

namespace Tarnwell::Assistant {
class AssistantService;
}

namespace Tarnwell::Desktop::ViewModels {
class AssistantConversation;
class AssistantSettingsViewModel;
}

namespace Tarnwell::Desktop::Views {

class WindowHost;

// Opens the assistant settings dialog: an AssistantSettingsWindow over a new
// AssistantSettingsViewModel of the service, modal over its owner, through the app's
// window host.
class AssistantSettingsPresenter
{
public:
    AssistantSettingsPresenter() = delete;

    // Once at start-up, with the assistant service the conversation was made with: the
    // assistant panel's settings and set-up buttons then open the dialog over the
    // panel's window. When assistant.json cannot be read, no dialog opens and the reason
    // goes to the panel's error line. The host and the service must outlive the program's
    // windows.
    static void Install(WindowHost &host, const Assistant::AssistantService &service);

    // Completes once the dialog has closed, with true after a save, false after Cancel
    // and nothing (an invalid QVariant) when it was closed from its title bar. An
    // unreadable assistant.json fails the task before anything is shown.
    static QCoro::Task<QVariant> ShowAsync(WindowHost &host, const Assistant::AssistantService &service,
                                           QWindow *owner);
    // The same over a view model the caller made; it must outlive the call.
    static QCoro::Task<QVariant> ShowAsync(WindowHost &host, ViewModels::AssistantSettingsViewModel &model, QWindow *owner);

private:
    static QCoro::Task<void> OpenForAsync(WindowHost &host, const Assistant::AssistantService &service,
                                          ViewModels::AssistantConversation &conversation, QWindow *owner);
};

}
