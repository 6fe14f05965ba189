#pragma once

#include "shell/dialogs/IDialogService.h"

#include <QWindow>

#include <functional>

namespace Tarnwell::Desktop::Views {
class WindowHost;
}

namespace Tarnwell::Desktop::Dialogs {

// Asks its questions in a ConfirmWindow, modal over the window the owner getter gives
// (the app passes the host's: the most recently opened window, else the main window).
class DialogService final : public IDialogService
{
public:
    // The host must outlive the service.
    DialogService(std::function<QWindow *()> owner, Views::WindowHost &host);

    // Without an owner window it answers false at once and shows nothing. Creating or
    // showing the window may fail the task.
    QCoro::Task<bool> ConfirmAsync(QString question, QString detail) override;

private:
    std::function<QWindow *()> m_owner;
    Views::WindowHost &m_host;
};

}
