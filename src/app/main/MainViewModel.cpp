#include "app/main/MainViewModel.h"

#include "app/lists/ListStore.h"
#include "app/pick/PickDatabaseViewModel.h"
#include "app/services/FanwickServices.h"
#include "app/windows/IFanwickWindows.h"
#include "core/Errors.h"
#include "core/identity/BackgroundWork.h"
#include "runner/DatabaseList.h"
#include "runner/FanwickProject.h"
#include "runner/FanwickProjectException.h"
#include "shell/dialogs/IDialogService.h"
#include "shell/errors/ErrorText.h"
#include "shell/settings/SettingsStore.h"
#include "shell/settingsdialog/SettingsViewModel.h"
#include "shell/tasks/DetachedTask.h"
#include "sql/SqlPasswords.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include <exception>
#include <new>
#include <utility>
#include <vector>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

using Lists::ListStore;
using Lists::SavedList;
using Sql::SqlSignIn;
using Sql::SqlTarget;
using Tarnwell::Desktop::Tasks::DetachedTask;
using Tarnwell::Desktop::Errors::ErrorText;

namespace {

QString Text(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// The objects the panes no longer show; a view may still hold one until its bindings
// catch up, so they go once control is back in the event loop.
void Drop(const QList<QObject *> &items)
{
    for (QObject *item : items)
        item->deleteLater();
}

bool HasUserName(const SqlTarget &target)
{
    return target.UserName().has_value() && !target.UserName()->trimmed().isEmpty();
}

}

MainViewModel::MainViewModel(Services::FanwickServices &services, AssistantToolsFactory tools, QObject *parent)
    : ViewModelBase(parent),
      m_services(services)
{
    std::optional<Tarnwell::Desktop::ViewModels::AssistantActions> actions;
    if (tools) {
        m_tools = tools(*this, services);
        actions = m_tools.Actions;
    }
    // The panel gives the conversation its own copy function.
    m_assistant = new Tarnwell::Desktop::ViewModels::AssistantViewModel(
        services.Assistant(), [this] { return AssistantContext(); }, {}, std::move(actions), this);

    connect(&services.Settings(), &Tarnwell::Desktop::Settings::SettingsStore::Changed, this,
            &MainViewModel::OnSettingsChanged);
    LoadLists();
}

MainViewModel::~MainViewModel()
{
    for (const QMetaObject::Connection &connection : std::as_const(m_currentConnections))
        disconnect(connection);
}

Tarnwell::Desktop::ViewModels::AccountViewModel &MainViewModel::Account() const
{
    return m_services.Account();
}

QList<ListItemViewModel *> MainViewModel::Lists() const
{
    QList<ListItemViewModel *> items;
    items.reserve(m_lists.Count());
    for (QObject *item : m_lists.Items())
        items.append(static_cast<ListItemViewModel *>(item));
    return items;
}

QList<DatabaseItemViewModel *> MainViewModel::Databases() const
{
    QList<DatabaseItemViewModel *> items;
    items.reserve(m_databases.Count());
    for (int row = 0; row < m_databases.Count(); ++row)
        items.append(m_databases.At(row));
    return items;
}

// --- Selection and what it shows

void MainViewModel::SetSelected(ListItemViewModel *item)
{
    if (item == m_selected)
        return;
    m_selected = item;
    if (!m_reloading)
        ShowSelected(item);
    emit selectedChanged();
    emit commandsChanged();
}

void MainViewModel::SetSelectedDatabase(DatabaseItemViewModel *item)
{
    if (item == m_selectedDatabase)
        return;
    m_selectedDatabase = item;
    emit selectedDatabaseChanged();
    emit commandsChanged();
}

bool MainViewModel::IsSqlLogin() const noexcept
{
    return m_selectedDatabase && m_selectedDatabase->Target().SignIn() == SqlSignIn::SqlLogin;
}

void MainViewModel::LoadLists()
{
    std::optional<QString> remembered;
    if (m_selected)
        remembered = m_selected->List().Name();

    QList<QObject *> old;
    m_reloading = true;
    try {
        QList<QObject *> items;
        const QList<SavedList> &stored = m_services.Lists().Lists();
        items.reserve(stored.size());
        for (const SavedList &list : stored)
            items.append(new ListItemViewModel(list, this));
        old = m_lists.Replace(std::move(items));
        SetIsEmpty(m_lists.Count() == 0);

        ListItemViewModel *found = nullptr;
        if (remembered) {
            for (QObject *object : m_lists.Items()) {
                auto *item = static_cast<ListItemViewModel *>(object);
                if (ListStore::SameName(item->List().Name(), *remembered)) {
                    found = item;
                    break;
                }
            }
        }
        SetSelected(found);
    } catch (...) {
        m_reloading = false;
        Drop(old);
        throw;
    }
    m_reloading = false;
    Drop(old);
    ShowSelected(m_selected);
}

void MainViewModel::LoadDatabases(const ListItemViewModel *item)
{
    const int oldCount = m_databases.Count();
    m_databases.Replace(item ? item->List().Databases() : SharedList<SqlTarget>());
    if (m_databases.Count() != oldCount)
        emit databaseCountChanged();
}

void MainViewModel::ShowSelected(const ListItemViewModel *item)
{
    LoadDatabases(item);
    const bool busy = IsRunning();
    if (!item) {
        if (!busy)
            SetCurrent(nullptr);
        return;
    }
    if (m_current && ListStore::SameName(m_current->List().Name(), item->List().Name())) {
        m_current->SetList(item->List());
        return;
    }
    if (!busy)
        SetCurrent(new RunViewModel(m_services, item->List(), this));
}

void MainViewModel::Show(const SavedList &list)
{
    LoadLists();
    ListItemViewModel *found = nullptr;
    for (QObject *object : m_lists.Items()) {
        auto *item = static_cast<ListItemViewModel *>(object);
        if (ListStore::SameName(item->List().Name(), list.Name())) {
            found = item;
            break;
        }
    }
    SetSelected(found);
}

SavedList MainViewModel::Latest(const SavedList &list) const
{
    for (const SavedList &stored : m_services.Lists().Lists())
        if (ListStore::SameName(stored.Name(), list.Name()))
            return stored;
    return list;
}

bool MainViewModel::TryStore(const std::function<void()> &store)
{
    try {
        store();
    } catch (const Core::IOException &error) {
        SetError(Text(CouldNotSaveListsPrefix) + ErrorText::Short(error));
        return false;
    } catch (const Core::AccessDeniedException &error) {
        SetError(Text(CouldNotSaveListsPrefix) + ErrorText::Short(error));
        return false;
    }
    SetError(std::nullopt);
    return true;
}

// --- Following the run screen

void MainViewModel::SetCurrent(RunViewModel *current)
{
    if (current == m_current)
        return;
    const bool wasRunning = IsRunning();
    for (const QMetaObject::Connection &connection : std::as_const(m_currentConnections))
        disconnect(connection);
    m_currentConnections.clear();

    RunViewModel *previous = m_current;
    m_current = current;
    if (m_current) {
        m_currentConnections.append(
            connect(m_current, &RunViewModel::commandsChanged, this, &MainViewModel::commandsChanged));
        m_currentConnections.append(
            connect(m_current, &RunViewModel::isBusyChanged, this, &MainViewModel::OnCurrentBusyChanged));
        m_currentConnections.append(
            connect(m_current, &RunViewModel::listChanged, this, &MainViewModel::OnCurrentListChanged));
    }
    emit commandsChanged();
    emit currentChanged();
    if (IsRunning() != wasRunning)
        emit isRunningChanged();
    // The window may still bind to it for a moment; a dropped screen is never busy.
    if (previous)
        previous->deleteLater();
}

void MainViewModel::OnCurrentBusyChanged()
{
    emit isRunningChanged();
    emit commandsChanged();
}

void MainViewModel::OnCurrentListChanged()
{
    if (!m_current)
        return;
    const SavedList &list = m_current->List();
    for (QObject *object : m_lists.Items()) {
        auto *item = static_cast<ListItemViewModel *>(object);
        if (ListStore::SameName(item->List().Name(), list.Name())) {
            item->SetList(list);
            return;
        }
    }
}

bool MainViewModel::CanRun() const noexcept
{
    return m_current && m_current->CanRunCommand();
}

bool MainViewModel::CanOpenScript() const noexcept
{
    return m_current && m_current->CanOpenScript();
}

bool MainViewModel::CanSaveCsv() const noexcept
{
    return m_current && m_current->CanSaveCsvCommand();
}

// --- Simple state

void MainViewModel::SetIsEmpty(bool empty)
{
    SetProperty(m_isEmpty, empty, &MainViewModel::isEmptyChanged);
}

void MainViewModel::SetError(std::optional<QString> error)
{
    SetProperty(m_error, std::move(error), &MainViewModel::errorChanged);
}

void MainViewModel::SetMessage(std::optional<QString> message)
{
    SetProperty(m_message, std::move(message), &MainViewModel::messageChanged);
}

void MainViewModel::SetMessageText(const QString &message)
{
    SetMessage(message.isEmpty() ? std::nullopt : std::optional<QString>(message));
}

void MainViewModel::SetShowAssistant(bool show)
{
    SetProperty(m_showAssistant, show, &MainViewModel::showAssistantChanged);
}

// --- The assistant's context, start and settings

Assistant::AssistantContext MainViewModel::AssistantContext() const
{
    Assistant::AssistantContext context;
    context.Tool = Text(ToolName);
    context.Dialect = Text(DialectName);
    // Signed in through the Azure command-line tool, the account knows no user name.
    context.SignedInAs = Account().UserName();
    if (!m_current)
        return context;

    const SharedList<SqlTarget> &targets = m_current->List().Databases();
    QStringList servers;
    for (const SqlTarget &target : targets) {
        bool known = false;
        for (const QString &server : std::as_const(servers))
            known = known || server.compare(target.Server(), Qt::CaseInsensitive) == 0;
        if (!known)
            servers.append(target.Server());
    }
    if (!servers.isEmpty()) {
        bool azure = true;
        for (const QString &server : std::as_const(servers))
            azure = azure && server.endsWith(Text(AzureServerSuffix), Qt::CaseInsensitive);
        context.Platform = Text(azure ? AzurePlatform : SqlServerPlatform);
    }
    if (servers.size() == 1)
        context.Server = servers.front();
    if (targets.size() == 1)
        context.Database = targets[0].Database();

    const RunViewModel &screen = *m_current;
    if (m_tools.DatabasesText)
        context.Target = m_tools.DatabasesText(screen);
    if (m_tools.ScriptLine)
        context.Selection = m_tools.ScriptLine(screen);
    if (m_tools.ScriptText)
        context.Objects = m_tools.ScriptText(screen);
    if (m_tools.ResultLines)
        context.Output = m_tools.ResultLines(screen);
    return context;
}

QCoro::Task<void> MainViewModel::StartAsync()
{
    std::exception_ptr failure;
    try {
        co_await Account().RefreshAsync();
    } catch (const std::bad_alloc &) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        Account().SetError(ErrorText::Short(failure));
}

void MainViewModel::start()
{
    DetachedTask::Start(StartAsync());
}

void MainViewModel::OnSettingsChanged()
{
    DetachedTask::Start(StartAsync());
}

Tarnwell::Desktop::ViewModels::SettingsViewModel *MainViewModel::CreateSettings(QObject *parent) const
{
    return new Tarnwell::Desktop::ViewModels::SettingsViewModel(m_services.Settings(), false, parent);
}

QObject *MainViewModel::createSettings(QObject *parent) const
{
    return CreateSettings(parent);
}

// --- Commands

QCoro::Task<void> MainViewModel::Execute(bool &running, std::function<QCoro::Task<void>()> body)
{
    running = true;
    emit commandsChanged();
    std::exception_ptr failure;
    try {
        co_await body();
    } catch (...) {
        failure = std::current_exception();
    }
    running = false;
    emit commandsChanged();
    if (failure)
        std::rethrow_exception(failure);
}

void MainViewModel::toggleAssistantCommand()
{
    ToggleAssistantCommand();
}

void MainViewModel::newListCommand()
{
    DetachedTask::Start(NewListCommandAsync());
}

void MainViewModel::renameListCommand()
{
    DetachedTask::Start(RenameListCommandAsync());
}

void MainViewModel::removeListCommand()
{
    DetachedTask::Start(RemoveListCommandAsync());
}

void MainViewModel::addDatabasesCommand()
{
    DetachedTask::Start(AddDatabasesCommandAsync());
}

void MainViewModel::removeDatabaseCommand()
{
    RemoveDatabaseCommand();
}

void MainViewModel::forgetPasswordCommand()
{
    DetachedTask::Start(ForgetPasswordCommandAsync());
}

void MainViewModel::openProjectCommand()
{
    DetachedTask::Start(OpenProjectCommandAsync());
}

void MainViewModel::saveProjectCommand()
{
    DetachedTask::Start(SaveProjectCommandAsync());
}

void MainViewModel::runCommand()
{
    DetachedTask::Start(RunCommandAsync());
}

void MainViewModel::stopCommand()
{
    StopCommand();
}

void MainViewModel::openScriptCommand()
{
    DetachedTask::Start(OpenScriptCommandAsync());
}

void MainViewModel::saveCsvCommand()
{
    DetachedTask::Start(SaveCsvCommandAsync());
}

void MainViewModel::ToggleAssistantCommand()
{
    SetShowAssistant(!m_showAssistant);
}

QCoro::Task<void> MainViewModel::NewListCommandAsync()
{
    if (!CanNewListCommand())
        co_return;
    co_await Execute(m_newListRunning, [this] { return NewListAsync(); });
}

QCoro::Task<void> MainViewModel::RenameListCommandAsync()
{
    if (!CanRenameListCommand())
        co_return;
    co_await Execute(m_renameListRunning, [this] { return RenameListAsync(); });
}

QCoro::Task<void> MainViewModel::RemoveListCommandAsync()
{
    if (!CanRemoveListCommand())
        co_return;
    co_await Execute(m_removeListRunning, [this] { return RemoveListAsync(); });
}

QCoro::Task<void> MainViewModel::AddDatabasesCommandAsync()
{
    if (!CanAddDatabasesCommand())
        co_return;
    co_await Execute(m_addDatabasesRunning, [this] { return AddDatabasesAsync(); });
}

void MainViewModel::RemoveDatabaseCommand()
{
    if (!CanRemoveDatabaseCommand())
        return;
    RemoveDatabase();
}

QCoro::Task<void> MainViewModel::ForgetPasswordCommandAsync()
{
    if (!CanForgetPasswordCommand())
        co_return;
    co_await Execute(m_forgetPasswordRunning, [this] { return ForgetPasswordAsync(); });
}

QCoro::Task<void> MainViewModel::OpenProjectCommandAsync()
{
    if (!CanOpenProjectCommand())
        co_return;
    co_await Execute(m_openProjectRunning, [this] { return OpenProjectAsync({}); });
}

QCoro::Task<void> MainViewModel::SaveProjectCommandAsync()
{
    if (!CanSaveProjectCommand())
        co_return;
    co_await Execute(m_saveProjectRunning, [this] { return SaveProjectAsync({}); });
}

QCoro::Task<void> MainViewModel::RunCommandAsync()
{
    if (!CanRunCommand())
        co_return;
    // The run screen is kept while it runs, so it outlives its own command.
    co_await Execute(m_runRunning, [screen = m_current] { return screen->RunCommandAsync(); });
}

void MainViewModel::StopCommand()
{
    if (!CanStopCommand())
        return;
    m_current->runCancelCommand();
}

QCoro::Task<void> MainViewModel::OpenScriptCommandAsync()
{
    if (!CanOpenScriptCommand())
        co_return;
    co_await Execute(m_openScriptRunning, [screen = m_current] { return screen->OpenScriptCommandAsync(); });
}

QCoro::Task<void> MainViewModel::SaveCsvCommandAsync()
{
    if (!CanSaveCsvCommand())
        co_return;
    co_await Execute(m_saveCsvRunning, [screen = m_current] { return screen->SaveCsvCommandAsync(); });
}

// --- Command bodies

QCoro::Task<void> MainViewModel::NewListAsync()
{
    ListStore &store = m_services.Lists();
    Services::NameValidator validator = [&store](const QString &name) { return store.NameProblem(name); };
    const std::optional<QString> typed =
        co_await m_services.Windows().AskNameAsync(Text(NewListTitle), QString(), std::move(validator));
    if (!typed)
        co_return;

    const SavedList list(typed->trimmed());
    if (!TryStore([&] { store.Save(list); }))
        co_return;
    Show(list);
    co_await AddDatabasesAsync();
}

QCoro::Task<void> MainViewModel::RenameListAsync()
{
    if (!m_selected)
        co_return;
    ListStore &store = m_services.Lists();
    const SavedList list = Latest(m_selected->List());
    const QString oldName = list.Name();
    Services::NameValidator validator = [&store, oldName](const QString &name) {
        return store.NameProblem(name, oldName);
    };
    const std::optional<QString> typed =
        co_await m_services.Windows().AskNameAsync(Text(RenameTitlePrefix) + oldName, oldName, std::move(validator));
    if (!typed)
        co_return;
    // Ordinal, so a change of letter case alone is a rename.
    const QString newName = typed->trimmed();
    if (newName == oldName)
        co_return;
    if (!TryStore([&] { store.Rename(list, newName); }))
        co_return;

    const SavedList renamed = list.WithName(newName);
    if (m_current && ListStore::SameName(m_current->List().Name(), oldName))
        m_current->SetList(renamed);
    if (m_selected)
        m_selected->SetList(renamed);
    Show(renamed);
}

QCoro::Task<void> MainViewModel::RemoveListAsync()
{
    if (!m_selected)
        co_return;
    const SavedList list = m_selected->List();
    const bool yes = co_await m_services.Dialogs().ConfirmAsync(
        QStringLiteral("Remove ") + list.Name() + QStringLiteral("?"), Text(RemoveDetail));
    if (!yes)
        co_return;
    if (!TryStore([&] { m_services.Lists().Remove(list); }))
        co_return;
    SetSelected(nullptr);
    LoadLists();
}

QCoro::Task<void> MainViewModel::AddDatabasesAsync()
{
    if (!m_selected)
        co_return;
    const SavedList list = Latest(m_selected->List());
    std::optional<SqlTarget> first;
    if (!list.Databases().empty())
        first = list.Databases()[0];
    Tarnwell::Desktop::ViewModels::AccountViewModel *account = &Account();
    PickDatabaseViewModel pick(
        m_services, Text(AddDatabasesTitlePrefix) + list.Name(), std::move(first), list.Databases(),
        [account] { return account->IsSignedIn(); });
    co_await m_services.Windows().ShowPickDatabaseAsync(pick);

    const SharedList<SqlTarget> chosen = pick.Picked();
    if (chosen.empty())
        co_return;
    std::vector<SqlTarget> targets = list.Databases().items();
    targets.insert(targets.end(), chosen.begin(), chosen.end());
    const SavedList changed = list.WithDatabases(SharedList<SqlTarget>(std::move(targets)));
    if (!TryStore([&] { m_services.Lists().Save(changed); }))
        co_return;
    Show(changed);

    // The count is of what was chosen, before the store dropped any the list held.
    if (chosen.size() == 1) {
        SetMessage(QStringLiteral("Added ") + chosen[0].Database() + QStringLiteral(" to ") + list.Name() +
                   QStringLiteral("."));
    } else {
        QLocale locale;
        locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
        SetMessage(QStringLiteral("Added ") + locale.toString(static_cast<qlonglong>(chosen.size())) +
                   QStringLiteral(" databases to ") + list.Name() + QStringLiteral("."));
    }
}

void MainViewModel::RemoveDatabase()
{
    if (!m_selected || !m_selectedDatabase)
        return;
    const SqlTarget removed = m_selectedDatabase->Target();
    const SavedList list = Latest(m_selected->List());
    std::vector<SqlTarget> kept;
    kept.reserve(list.Databases().size());
    for (const SqlTarget &target : list.Databases())
        if (!FanwickProject::Same(target, removed))
            kept.push_back(target);
    const SavedList changed = list.WithDatabases(SharedList<SqlTarget>(std::move(kept)));
    if (TryStore([&] { m_services.Lists().Save(changed); }))
        Show(changed);
}

QCoro::Task<void> MainViewModel::ForgetPasswordAsync()
{
    if (!m_selectedDatabase)
        co_return;
    const SqlTarget target = m_selectedDatabase->Target();
    if (target.SignIn() != SqlSignIn::SqlLogin || !HasUserName(target))
        co_return;
    const QString server = target.Server();
    const QString userName = *target.UserName();

    // The keyring may be slow or ask to be unlocked: off the UI thread.
    auto forget = [&passwords = m_services.Passwords(), server, userName] { passwords.Forget(server, userName); };
    std::exception_ptr failure;
    try {
        co_await Core::Identity::RunInBackground(std::move(forget));
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    if (failure) {
        SetError(Text(CouldNotForgetPrefix) + ErrorText::Short(failure));
        co_return;
    }
    SetMessage(QStringLiteral("Forgot the password for ") + userName + QStringLiteral(" on ") + server +
               QStringLiteral(". Tarnwell asks next time."));
}

QCoro::Task<void> MainViewModel::OpenProjectAsync(std::stop_token token)
{
    const std::optional<QString> path = co_await m_services.Windows().PickProjectAsync();
    if (!path)
        co_return;

    std::optional<FanwickProject> project;
    std::optional<QString> problem;
    try {
        project.emplace(co_await FanwickProject::LoadAsync(*path, std::move(token)));
    } catch (const FanwickProjectException &error) {
        problem = error.message();
    } catch (const Core::IOException &error) {
        problem = error.message();
    } catch (const Core::AccessDeniedException &error) {
        problem = error.message();
    }
    if (problem) {
        SetError(std::move(problem));
        co_return;
    }

    const SavedList list = SavedList(project->List().Name().trimmed())
                               .WithDatabases(project->List().Databases())
                               .WithOptions(project->Options())
                               .WithScript(project->Script());
    if (TryStore([&] { m_services.Lists().Save(list); }))
        Show(list);
}

QCoro::Task<void> MainViewModel::SaveProjectAsync(std::stop_token token)
{
    if (!m_selected)
        co_return;
    const SavedList list = Latest(m_selected->List());
    const std::optional<QString> chosen =
        co_await m_services.Windows().PickSaveProjectAsync(SafeName(list.Name() + FanwickProject::Suffix.toString()));
    if (!chosen)
        co_return;

    const QString path = FanwickProject::WithSuffix(*chosen);
    if (path != *chosen && QFileInfo::exists(path)) {
        const bool yes = co_await m_services.Dialogs().ConfirmAsync(
            QStringLiteral("Replace ") + QFileInfo(path).fileName() + QStringLiteral("?"), Text(ReplaceDetail));
        if (!yes)
            co_return;
    }

    std::optional<QString> written;
    std::optional<QString> problem;
    try {
        written = co_await FanwickProject::SaveAsync(path, DatabaseList(list.Name(), list.Databases()), list.Script(),
                                                     list.Options(), std::move(token));
    } catch (const FanwickProjectException &error) {
        problem = error.Problem();
    } catch (const Core::IOException &error) {
        problem = ErrorText::Short(error);
    } catch (const Core::AccessDeniedException &error) {
        problem = ErrorText::Short(error);
    }
    if (problem) {
        SetError(std::move(problem));
        co_return;
    }
    SetError(std::nullopt);
    SetMessage(QStringLiteral("Saved the list to ") + *written + QStringLiteral("."));
}

QString MainViewModel::SafeName(const QString &name)
{
    static const QString refused = QStringLiteral("\\/:*?\"<>|");
    QString safe = name;
    for (QChar &character : safe) {
        // Control characters are refused by some file systems, and a NUL by all.
        if (refused.contains(character) || character.unicode() < 0x20)
            character = QLatin1Char('_');
    }
    return safe;
}

}
