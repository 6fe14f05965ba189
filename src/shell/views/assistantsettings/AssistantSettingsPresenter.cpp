#include "shell/views/assistantsettings/AssistantSettingsPresenter.h"

#include "core/Errors.h"
#include "shell/assistant/AssistantConversation.h"
#include "shell/assistant/AssistantPanelViewModel.h"
#include "shell/assistantsettings/AssistantSettingsViewModel.h"
#include "shell/errors/ErrorText.h"
#include "shell/views/WindowHost.h"

#include <QQuickWindow>

#include <memory>
#include <optional>

namespace Tarnwell::Desktop::Views {

using ViewModels::AssistantConversation;
using ViewModels::AssistantPanelViewModel;
using ViewModels::AssistantSettingsViewModel;

void AssistantSettingsPresenter::Install(WindowHost &host, const Assistant::AssistantService &service)
{
    AssistantPanelViewModel::SetSettingsDialog(
        [&host, &service](AssistantConversation &conversation, QWindow *owner) {
            return OpenForAsync(host, service, conversation, owner);
        });
}

QCoro::Task<void> AssistantSettingsPresenter::OpenForAsync(WindowHost &host,
                                                           const Assistant::AssistantService &service,
                                                           AssistantConversation &conversation, QWindow *owner)
{
    std::unique_ptr<AssistantSettingsViewModel> model;
    try {
        model = std::make_unique<AssistantSettingsViewModel>(service);
    } catch (const Core::Exception &error) {
        // The file is there but cannot be read: a dialog over defaults would hide that,
        // and saving over it might lose it.
        conversation.SetError(Errors::ErrorText::Short(error));
        co_return;
    }
    co_await ShowAsync(host, *model, owner);
}

QCoro::Task<QVariant> AssistantSettingsPresenter::ShowAsync(WindowHost &host,
                                                            const Assistant::AssistantService &service,
                                                            QWindow *owner)
{
    // One view model per opening, read now; it lives until the window has closed.
    const auto model = std::make_unique<AssistantSettingsViewModel>(service);
    co_return co_await ShowAsync(host, *model, owner);
}

QCoro::Task<QVariant> AssistantSettingsPresenter::ShowAsync(WindowHost &host, AssistantSettingsViewModel &model,
                                                            QWindow *owner)
{
    std::unique_ptr<QQuickWindow> window = host.CreateWindow(
        QStringLiteral("AssistantSettingsWindow"), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}});
    co_return co_await host.ShowModalAsync(std::move(window), owner);
}

}
