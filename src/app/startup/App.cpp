#include "app/startup/App.h"

#include "TarnwellConfig.h"
#include "app/lists/ListStore.h"
#include "app/services/FanwickServices.h"
#include "app/actions/FanwickActions.h"
#include "app/main/MainViewModel.h"
#include "app/views/windows/FanwickWindows.h"
#include "assistant/AssistantSecrets.h"
#include "assistant/AssistantService.h"
#include "assistant/AssistantSettingsStore.h"
#include "core/Errors.h"
#include "core/OsSecretStore.h"
#include "core/identity/ProfilePhotoService.h"
#include "core/identity/SignInService.h"
#include "shell/account/AccountViewModel.h"
#include "shell/application/DesktopApplication.h"
#include "shell/diagnostics/CrashHandler.h"
#include "shell/diagnostics/DiagnosticsSwitch.h"
#include "shell/keys/MenuKeys.h"
#include "shell/keys/NativeMenu.h"
#include "shell/settings/SettingsStore.h"
#include "shell/tasks/DetachedTask.h"
#include "shell/themes/ThemeState.h"
#include "shell/themes/ThemeSwitcher.h"
#include "shell/views/CrashWindowPresenter.h"
#include "shell/views/WindowHost.h"
#include "shell/views/assistantsettings/AssistantSettingsPresenter.h"
#include "shell/views/dialogs/DialogService.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlService.h"
#include "sql/tds/GssapiAuthenticator.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QUrl>

#include <utility>

// The shell's and the tool's QML modules are linked in statically.
Q_IMPORT_QML_PLUGIN(Tarnwell_DesktopPlugin)
Q_IMPORT_QML_PLUGIN(Tarnwell_Fanwick_DesktopPlugin)

namespace Tarnwell::Fanwick::Desktop {

using Tarnwell::Desktop::Diagnostics::CrashHandler;
using Tarnwell::Desktop::Application::DesktopApplication;
using Tarnwell::Desktop::Tasks::DetachedTask;
using Tarnwell::Desktop::Diagnostics::DiagnosticsSwitch;
using Tarnwell::Desktop::ViewModels::AccountViewModel;
using Tarnwell::Desktop::Views::WindowHost;

namespace {

// Keeps the style sheet's dark flag on the application's theme state, so every view
// drawn with the sheet's colours follows the theme setting at once.
std::unique_ptr<QObject> BindStyleSheet(QQmlEngine &engine, Tarnwell::Desktop::Themes::ThemeState &theme)
{
    QQmlComponent component(&engine);
    component.setData("import QtQml\n"
                      "import Tarnwell.Desktop\n"
                      "Binding {\n"
                      "    property QtObject theme\n"
                      "    target: TarnwellStyles\n"
                      "    property: \"dark\"\n"
                      "    value: theme ? theme.isDark : false\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/Tarnwell/Fanwick/Desktop/App/StyleBinding.qml")));
    std::unique_ptr<QObject> binding(
        component.createWithInitialProperties({{QStringLiteral("theme"), QVariant::fromValue<QObject *>(&theme)}}));
    if (!binding)
        throw Core::InvalidOperationException(QStringLiteral("The style sheet could not be bound to the theme: ") +
                                              component.errorString().trimmed());
    QQmlEngine::setObjectOwnership(binding.get(), QQmlEngine::CppOwnership);
    return binding;
}

std::unique_ptr<QQuickWindow> CreateMainWindow(QQmlEngine &engine, ViewModels::MainViewModel &main)
{
    QQmlComponent component(&engine);
    component.setData("import Tarnwell.Fanwick.Desktop\nMainWindow {}\n",
                      QUrl(QStringLiteral("qrc:/Tarnwell/Fanwick/Desktop/App/MainWindow.qml")));
    std::unique_ptr<QObject> created(
        component.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&main)}}));
    if (!created)
        throw Core::InvalidOperationException(QStringLiteral("The main window could not be created: ") +
                                              component.errorString().trimmed());
    QQmlEngine::setObjectOwnership(created.get(), QQmlEngine::CppOwnership);
    auto *window = qobject_cast<QQuickWindow *>(created.get());
    if (!window)
        throw Core::InvalidOperationException(QStringLiteral("The main window is not a window."));
    created.release();
    return std::unique_ptr<QQuickWindow>(window);
}

}

struct App::Parts {
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<WindowHost> host;
    std::unique_ptr<Tarnwell::Desktop::Settings::SettingsStore> settings;
    std::unique_ptr<QObject> styleBinding;
    std::unique_ptr<Core::Identity::SignInService> signIn;
    std::unique_ptr<Core::Identity::ProfilePhotoService> photos;
    std::unique_ptr<AccountViewModel> account;
    std::unique_ptr<Lists::ListStore> lists;
    std::unique_ptr<Tarnwell::Desktop::Dialogs::DialogService> dialogs;
    std::unique_ptr<Views::FanwickWindows> windows;
    std::unique_ptr<Core::OsSecretStore> assistantSecretStore;
    std::unique_ptr<Assistant::AssistantService> assistant;
    std::unique_ptr<Services::FanwickServices> services;
    std::unique_ptr<ViewModels::MainViewModel> main;
    std::unique_ptr<QQuickWindow> mainWindow;
};

App::App(std::unique_ptr<Parts> parts)
    : m_parts(std::move(parts))
{
}

App::~App() = default;

QQmlEngine &App::Engine() const noexcept
{
    return *m_parts->engine;
}

QQuickWindow &App::MainWindow() const noexcept
{
    return *m_parts->mainWindow;
}

Services::FanwickServices &App::Services() const noexcept
{
    return *m_parts->services;
}

std::unique_ptr<App> App::Compose(const QString &dataFolder)
{
    DesktopApplication *application = DesktopApplication::Instance();
    if (!application)
        return nullptr;
    const QDir folder(dataFolder);
    auto parts = std::make_unique<Parts>();

    // The application's markup: the engine that holds the style sheet, and the host that
    // opens every window of the program over it.
    parts->engine = std::make_unique<QQmlEngine>();
    // Qt 6.4 does not look for modules at the root of the resources by itself.
    parts->engine->addImportPath(QStringLiteral("qrc:/"));
    parts->host = std::make_unique<WindowHost>(*parts->engine);

    parts->settings = std::make_unique<Tarnwell::Desktop::Settings::SettingsStore>(folder.filePath(SettingsFile));
    Tarnwell::Desktop::Themes::ThemeSwitcher::Follow(application, *parts->settings);
    parts->styleBinding = BindStyleSheet(*parts->engine, *Tarnwell::Desktop::Themes::ThemeState::Of(application));

    CrashHandler::Attach(QString::fromUtf8(Tarnwell::Config::ProductTitle));
    Tarnwell::Desktop::Views::CrashWindowPresenter::Install(*parts->host);
    DiagnosticsSwitch::Follow(*parts->settings);

    parts->signIn = std::make_unique<Core::Identity::SignInService>(folder.filePath(AccountFile), false);
    parts->photos = std::make_unique<Core::Identity::ProfilePhotoService>();
    parts->account = std::make_unique<AccountViewModel>(*parts->signIn, *parts->settings, parts->photos.get());

    parts->lists = std::make_unique<Lists::ListStore>(folder.filePath(ListsFile));

    Services::FanwickServices::SqlServiceFactory createSqlService =
        Services::FanwickServices::SqlServices(Sql::SqlPasswords::Shared());
    Sql::SqlService::UseIntegratedSignIn([] { return std::make_shared<Sql::Tds::GssapiAuthenticator>(); });

    parts->dialogs = std::make_unique<Tarnwell::Desktop::Dialogs::DialogService>(parts->host->OwnerGetter(), *parts->host);
    parts->windows = std::make_unique<Views::FanwickWindows>(*parts->host, parts->host->OwnerGetter());

    // The second secret store of the process: the first is the one behind SqlPasswords.
    parts->assistantSecretStore = std::make_unique<Core::OsSecretStore>();
    parts->assistant = std::make_unique<Assistant::AssistantService>(
        Assistant::AssistantSettingsStore(folder.filePath(AssistantFile)),
        Assistant::AssistantSecrets(*parts->assistantSecretStore));
    Tarnwell::Desktop::Views::AssistantSettingsPresenter::Install(*parts->host, *parts->assistant);

    parts->services = std::make_unique<Services::FanwickServices>(
        std::move(createSqlService), *parts->account, *parts->assistant, *parts->settings, *parts->lists,
        *parts->dialogs, *parts->windows, Sql::SqlPasswords::Shared());

    parts->main = std::make_unique<ViewModels::MainViewModel>(*parts->services, &Actions::FanwickActions::Tools);

    parts->mainWindow = CreateMainWindow(*parts->engine, *parts->main);
    Tarnwell::Desktop::Keys::MenuKeys::Attach(parts->mainWindow.get());
    parts->host->SetMainWindow(parts->mainWindow.get());
    application->SetMainWindow(parts->mainWindow.get());
    parts->mainWindow->show();

    // Runs once the event loop runs, after the crash handler's step posted by Attach; it
    // is dropped when the view model goes first.
    ViewModels::MainViewModel *main = parts->main.get();
    QMetaObject::invokeMethod(
        main, [main] { DetachedTask::Start(main->StartAsync()); }, Qt::QueuedConnection);

    return std::unique_ptr<App>(new App(std::move(parts)));
}

}
