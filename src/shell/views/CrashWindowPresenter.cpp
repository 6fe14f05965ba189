#include "shell/views/CrashWindowPresenter.h"

#include "core/Errors.h"
#include "shell/diagnostics/CrashHandler.h"
#include "shell/diagnostics/CrashWindowModel.h"
#include "shell/views/WindowHost.h"

#include <QPointer>
#include <QQuickWindow>

#include <memory>

namespace Tarnwell::Desktop::Views {

using Diagnostics::CrashHandler;
using Diagnostics::CrashWindowModel;

void CrashWindowPresenter::Install(WindowHost &host)
{
    const QPointer<WindowHost> guarded(&host);
    CrashHandler::SetWindowOpener(
        [guarded](QWindow *owner, QString title, QString report, bool lastTime) -> QCoro::Task<void> {
            if (!guarded)
                throw Core::InvalidOperationException(QStringLiteral("The window host is gone."));
            return ShowAsync(*guarded, owner, std::move(title), std::move(report), lastTime);
        });
    CrashHandler::SetWindows([guarded]() -> QWindow * { return guarded ? guarded->Owner() : nullptr; },
                             [guarded]() -> QWindow * { return guarded ? guarded->MainWindow() : nullptr; });
}

QCoro::Task<void> CrashWindowPresenter::ShowAsync(WindowHost &host, QWindow *owner, QString title, QString report,
                                                  bool lastTime)
{
    // The model outlives the window: both live until the window has closed.
    const auto model = std::make_unique<CrashWindowModel>(title, report, lastTime);
    std::unique_ptr<QQuickWindow> window = host.CreateWindow(
        QStringLiteral("CrashWindow"), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(model.get())}});
    co_await host.ShowModalAsync(std::move(window), owner);
}

}
