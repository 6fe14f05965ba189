#include "shell/views/about/AboutWindow.h"

#include "shell/about/AboutViewModel.h"
#include "shell/views/WindowHost.h"

#include <QQuickWindow>

#include <memory>

namespace Tarnwell::Desktop::Views {

QCoro::Task<void> AboutWindow::ShowAsync(WindowHost &host, QString applicationName, QString note, QWindow *owner)
{
    auto viewModel = std::make_unique<About::AboutViewModel>(std::move(applicationName), std::move(note));
    std::unique_ptr<QQuickWindow> window = host.CreateWindow(
        QStringLiteral("AboutWindow"), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(viewModel.get())}});
    co_await host.ShowModalAsync(std::move(window), owner);
}

}
