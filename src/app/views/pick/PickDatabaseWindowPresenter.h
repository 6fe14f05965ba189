#pragma once

#include <QCoroTask>

#include <memory>

class QQmlEngine;
class QQuickWindow;
class QWindow;

namespace Tarnwell::Desktop::Views {
class WindowHost;
}

namespace Tarnwell::Fanwick::Desktop::ViewModels {
class PickDatabaseViewModel;
}

namespace Tarnwell::Fanwick::Desktop::Views {

// Opens the add-databases dialog: a PickDatabaseWindow over the view model, modal over
// its owner. The window closes itself once the view model is done and cancels the view
// model's listing and pick when it closes, however it closes; the caller reads Picked
// afterwards.
class PickDatabaseWindowPresenter
{
public:
    PickDatabaseWindowPresenter() = delete;

    // The window, not shown, owned by the caller. The engine needs the module's import
    // path ("qrc:/", as WindowHost sets it). InvalidOperationException with QML's errors
    // when it cannot be made.
    static std::unique_ptr<QQuickWindow> CreateWindow(QQmlEngine &engine,
                                                      ViewModels::PickDatabaseViewModel &viewModel);

    // Shows the window modally over the owner (application-modal without one) and
    // completes once it has closed. The view model and the host must outlive the call.
    static QCoro::Task<void> ShowAsync(Tarnwell::Desktop::Views::WindowHost &host,
                                       ViewModels::PickDatabaseViewModel &viewModel, QWindow *owner);
};

}
