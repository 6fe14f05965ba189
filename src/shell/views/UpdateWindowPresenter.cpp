#include "shell/views/UpdateWindowPresenter.h"

#include "core/Errors.h"
#include "shell/tasks/DetachedTask.h"
#include "shell/views/WindowHost.h"

#include <QQuickWindow>
#include <QTimer>

#include <memory>
#include <stop_token>

namespace Tarnwell::Desktop::Views {

using Core::Updates::UpdateClient;
using ViewModels::UpdateViewModel;

namespace {

// A stop is how closing the window ends the check: it is not an error. Anything else
// reaches the screen's unhandled-error path through DetachedTask.
QCoro::Task<void> CheckAsync(std::shared_ptr<UpdateViewModel> model, std::stop_token token)
{
    try {
        co_await model->CheckAsync(std::move(token));
    } catch (const Core::OperationCanceledException &) {
    }
}

}

QCoro::Task<void> UpdateWindowPresenter::ShowAsync(WindowHost &host, QWindow *owner)
{
    co_await ShowAsync(host, owner, UpdateClient());
}

QCoro::Task<void> UpdateWindowPresenter::ShowAsync(WindowHost &host, QWindow *owner, UpdateClient client,
                                                   UpdateViewModel::Opener open)
{
    // Shared with the check, which may end after the window has gone.
    const auto model = open ? std::make_shared<UpdateViewModel>(std::move(client), std::move(open))
                            : std::make_shared<UpdateViewModel>(std::move(client));
    std::unique_ptr<QQuickWindow> window = host.CreateWindow(
        QStringLiteral("UpdateWindow"), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(model.get())}});
    QQuickWindow *const shownWindow = window.get();
    auto stop = std::make_shared<std::stop_source>();
    QObject::connect(shownWindow, &QWindow::visibleChanged, shownWindow, [stop](bool visible) {
        if (!visible)
            stop->request_stop();
    });

    QCoro::Task<QVariant> closed = host.ShowModalAsync(std::move(window), owner);
    // Posted, so the window's own opening steps run first; dropped if it is gone by then.
    QTimer::singleShot(0, shownWindow, [model, stop] { Tasks::DetachedTask::Start(CheckAsync(model, stop->get_token())); });
    co_await closed;
    stop->request_stop();
}

}
