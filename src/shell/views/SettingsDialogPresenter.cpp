#include "shell/views/SettingsDialogPresenter.h"

#include "shell/settingsdialog/SettingsViewModel.h"
#include "shell/views/WindowHost.h"

#include <QQuickWindow>

#include <memory>

namespace Tarnwell::Desktop::Views {

QCoro::Task<QVariant> SettingsDialogPresenter::ShowAsync(WindowHost &host, Settings::SettingsStore &store,
                                                          QWindow *owner, bool showRulesFile)
{
    // One view model per opening, read from the store now; it lives until the window has
    // closed.
    const auto model = std::make_unique<ViewModels::SettingsViewModel>(store, showRulesFile);
    std::unique_ptr<QQuickWindow> window = host.CreateWindow(
        QStringLiteral("SettingsDialog"), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(model.get())}});
    co_return co_await host.ShowModalAsync(std::move(window), owner);
}

}
