#pragma once

#include "core/updates/UpdateClient.h"
#include "shell/updates/UpdateViewModel.h"

#include <QCoroTask>

class QWindow;

namespace Tarnwell::Desktop::Views {

class WindowHost;

// Opens the "Check for updates" dialog: an UpdateWindow over a new UpdateViewModel and
// UpdateClient, modal over its owner. The check starts once the window has opened and
// stops when it closes, however it closes; a stopped check says nothing.
class UpdateWindowPresenter
{
public:
    UpdateWindowPresenter() = delete;

    // With the update client's defaults: the shared HTTP client, the configured version
    // file (a bad TARNWELL_UPDATE_URL fails the task with ArgumentException before any
    // window opens) and the running version. Completes once the window has closed.
    static QCoro::Task<void> ShowAsync(WindowHost &host, QWindow *owner);
    // The same over a given client; links open through the opener when one is given.
    static QCoro::Task<void> ShowAsync(WindowHost &host, QWindow *owner, Core::Updates::UpdateClient client,
                                       ViewModels::UpdateViewModel::Opener open = {});
};

}
