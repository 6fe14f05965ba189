#include "MainWindowActions.h"

#include "app/main/MainViewModel.h"
#include "core/Errors.h"
#include "core/TarnwellLinks.h"
#include "shell/settingsdialog/SettingsViewModel.h"
#include "shell/tasks/DetachedTask.h"
#include "shell/views/WindowHost.h"
#include "shell/views/about/AboutWindow.h"

#include <QDesktopServices>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>

#include <memory>

namespace Tarnwell::Fanwick::Desktop::Views {

namespace {

using Tarnwell::Desktop::Tasks::DetachedTask;
using Tarnwell::Desktop::Views::WindowHost;

WindowHost &Host()
{
    WindowHost *host = WindowHost::Current();
    if (!host)
        throw Core::InvalidOperationException(QStringLiteral("There is no window host to open the dialog."));
    return *host;
}

QCoro::Task<void> ShowSettingsAsync(QPointer<QWindow> owner, QPointer<ViewModels::MainViewModel> main)
{
    if (!owner || !main)
        co_return;
    // One view model per opening; its result is not used, a saved change reaches the main
    // view model through the settings store.
    const std::unique_ptr<Tarnwell::Desktop::ViewModels::SettingsViewModel> settings(main->CreateSettings());
    WindowHost &host = Host();
    std::unique_ptr<QQuickWindow> window = host.CreateWindow(
        QStringLiteral("SettingsDialog"), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(settings.get())}});
    co_await host.ShowModalAsync(std::move(window), owner);
}

QCoro::Task<void> ShowAboutAsync(QPointer<QWindow> owner)
{
    if (!owner)
        co_return;
    co_await Tarnwell::Desktop::Views::AboutWindow::ShowAsync(Host(), QString::fromUtf16(MainWindowActions::ApplicationName),
                                                              QString::fromUtf16(MainWindowActions::AboutNote), owner);
}

}

MainWindowActions::MainWindowActions(QObject *parent)
    : QObject(parent)
{
}

void MainWindowActions::openSettings(QQuickItem *item, QObject *mainViewModel)
{
    QQuickWindow *window = item ? item->window() : nullptr;
    if (!window)
        return;
    DetachedTask::Start(ShowSettingsAsync(window, qobject_cast<ViewModels::MainViewModel *>(mainViewModel)));
}

void MainWindowActions::openAbout(QQuickItem *item)
{
    QQuickWindow *window = item ? item->window() : nullptr;
    if (!window)
        return;
    DetachedTask::Start(ShowAboutAsync(window));
}

void MainWindowActions::openHelp()
{
    QDesktopServices::openUrl(QUrl(Core::TarnwellLinks::Help(QString::fromUtf16(HelpKey))));
}

}
