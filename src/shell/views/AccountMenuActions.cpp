#include "shell/views/AccountMenuActions.h"

#include "core/Errors.h"
#include "shell/account/AccountViewModel.h"
#include "shell/tasks/DetachedTask.h"
#include "shell/views/SettingsDialogPresenter.h"
#include "shell/views/UpdateWindowPresenter.h"
#include "shell/views/WindowHost.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace Tarnwell::Desktop::Views {

namespace {

WindowHost &Host()
{
    WindowHost *host = WindowHost::Current();
    if (!host)
        throw Core::InvalidOperationException(QStringLiteral("There is no window host to open the dialog."));
    return *host;
}

QCoro::Task<void> ShowUpdatesAsync(QPointer<QWindow> owner)
{
    if (!owner)
        co_return;
    co_await UpdateWindowPresenter::ShowAsync(Host(), owner);
}

QCoro::Task<void> ShowSettingsAsync(QPointer<QWindow> owner, QPointer<ViewModels::AccountViewModel> account)
{
    if (!owner)
        co_return;
    if (!account)
        throw Core::ArgumentException(QStringLiteral("The account menu has no account view model."),
                                      QStringLiteral("accountViewModel"));
    co_await SettingsDialogPresenter::ShowAsync(Host(), account->Store(), owner);
}

}

AccountMenuActions::AccountMenuActions(QObject *parent)
    : QObject(parent)
{
}

void AccountMenuActions::checkForUpdates(QQuickItem *item)
{
    QQuickWindow *window = item ? item->window() : nullptr;
    if (!window)
        return;
    Tasks::DetachedTask::Start(ShowUpdatesAsync(window));
}

void AccountMenuActions::openSettings(QQuickItem *item, QObject *accountViewModel)
{
    QQuickWindow *window = item ? item->window() : nullptr;
    if (!window)
        return;
    Tasks::DetachedTask::Start(
        ShowSettingsAsync(window, qobject_cast<ViewModels::AccountViewModel *>(accountViewModel)));
}

}
