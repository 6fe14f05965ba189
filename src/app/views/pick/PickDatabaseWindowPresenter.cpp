#include "app/views/pick/PickDatabaseWindowPresenter.h"

#include "app/pick/PickDatabaseViewModel.h"
#include "core/Errors.h"
#include "shell/views/WindowHost.h"

#include <QCoroTimer>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <chrono>

namespace Tarnwell::Fanwick::Desktop::Views {

using Core::InvalidOperationException;
using ViewModels::PickDatabaseViewModel;

std::unique_ptr<QQuickWindow> PickDatabaseWindowPresenter::CreateWindow(QQmlEngine &engine,
                                                                        PickDatabaseViewModel &viewModel)
{
    QQmlComponent component(&engine);
    component.setData(QByteArrayLiteral("import Tarnwell.Fanwick.Desktop\nPickDatabaseWindow {}\n"),
                      QUrl(QStringLiteral("qrc:/Tarnwell/Fanwick/Desktop/PickDatabaseWindowPresenter.qml")));
    if (component.isError())
        throw InvalidOperationException(QStringLiteral("The add-databases window could not be loaded: ") +
                                        component.errorString().trimmed());
    std::unique_ptr<QObject> created(component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&viewModel)}}));
    if (!created)
        throw InvalidOperationException(QStringLiteral("The add-databases window could not be created: ") +
                                        component.errorString().trimmed());
    QQmlEngine::setObjectOwnership(created.get(), QQmlEngine::CppOwnership);
    auto *window = qobject_cast<QQuickWindow *>(created.get());
    if (!window)
        throw InvalidOperationException(QStringLiteral("PickDatabaseWindow is not a window."));
    created.release();
    return std::unique_ptr<QQuickWindow>(window);
}

QCoro::Task<void> PickDatabaseWindowPresenter::ShowAsync(Tarnwell::Desktop::Views::WindowHost &host,
                                                         PickDatabaseViewModel &viewModel, QWindow *owner)
{
    std::unique_ptr<QQuickWindow> window = CreateWindow(host.Engine(), viewModel);
    const QPointer<QQuickWindow> shown(window.get());
    const QPointer<PickDatabaseViewModel> model(&viewModel);
    co_await host.ShowModalAsync(std::move(window), owner);
    // The window cancels on closing; a window destroyed without being hidden has not.
    if (model) {
        model->listCancelCommand();
        model->pickCancelCommand();
    }
    // The host deletes the closed window on a later turn of the event loop, and its bindings
    // read the view model until then: the caller may drop the view model only once it has gone.
    while (shown)
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
}

}
