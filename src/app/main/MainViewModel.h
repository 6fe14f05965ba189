#pragma once

#include "app/lists/SavedList.h"
#include "app/main/DatabaseItemViewModel.h"
#include "app/main/DatabaseListModel.h"
#include "app/main/ItemListModel.h"
#include "app/main/ListItemViewModel.h"
#include "app/run/RunViewModel.h"
#include "app/windows/IFanwickWindows.h"
#include "assistant/AssistantContext.h"
#include "shell/account/AccountViewModel.h"
#include "shell/conversation/AssistantActions.h"
#include "shell/conversation/AssistantViewModel.h"
#include "shell/viewmodels/ViewModelBase.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace Tarnwell::Desktop::ViewModels {
class SettingsViewModel;
}

namespace Tarnwell::Fanwick::Desktop::Services {
class FanwickServices;
}

namespace Tarnwell::Fanwick::Desktop::ViewModels {

class MainViewModel;

// The tool's side of the assistant, made once the main view model exists: what the model
// may do in the tool, and the four texts about the run screen that every request's
// context carries (a text that is missing, or gives none, leaves its field empty).
struct AssistantTools
{
    using RunScreenText = std::function<std::optional<QString>(const RunViewModel &)>;

    Tarnwell::Desktop::ViewModels::AssistantActions Actions;
    RunScreenText DatabasesText; // the context's Target
    RunScreenText ScriptLine;    // its Selection
    RunScreenText ScriptText;    // its Objects
    RunScreenText ResultLines;   // its Output
};

// Makes the assistant's tools over the main view model and the service bag.
using AssistantToolsFactory = std::function<AssistantTools(MainViewModel &, Services::FanwickServices &)>;

// The main window's view model: the saved lists and the databases of the selected one,
// the run screen shown beside them, the list, database and project commands, the run
// commands of the menu (passed on to the run screen), the assistant and the context it
// is given for every request.
//
// UI thread only. The run screen is kept while it is busy, whatever is selected; another
// list selected while nothing runs gets a run screen of its own.
//
// Commands are invokable methods with can-run properties (all announced by
// commandsChanged); their C++ forms complete when the work has ended. An asynchronous
// command is refused while its own previous execution runs.
class MainViewModel : public Tarnwell::Desktop::ViewModels::ViewModelBase
{
    Q_OBJECT
    Q_PROPERTY(Tarnwell::Desktop::ViewModels::AccountViewModel *account READ AccountObject CONSTANT)
    Q_PROPERTY(Tarnwell::Desktop::ViewModels::AssistantViewModel *assistant READ AssistantObject CONSTANT)
    // Role "item": a ListItemViewModel; new items after every reload.
    Q_PROPERTY(QAbstractListModel *lists READ ListModel CONSTANT)
    // Role "item": a DatabaseItemViewModel; new items whenever the selected list is shown.
    Q_PROPERTY(QAbstractListModel *databases READ DatabaseModel CONSTANT)
    Q_PROPERTY(int databaseCount READ DatabaseCount NOTIFY databaseCountChanged)
    Q_PROPERTY(Tarnwell::Fanwick::Desktop::ViewModels::ListItemViewModel *selected READ Selected WRITE SetSelected
                   NOTIFY selectedChanged)
    Q_PROPERTY(bool hasList READ HasList NOTIFY selectedChanged)
    Q_PROPERTY(Tarnwell::Fanwick::Desktop::ViewModels::DatabaseItemViewModel *selectedDatabase READ SelectedDatabase
                   WRITE SetSelectedDatabase NOTIFY selectedDatabaseChanged)
    Q_PROPERTY(bool isSqlLogin READ IsSqlLogin NOTIFY selectedDatabaseChanged)
    Q_PROPERTY(Tarnwell::Fanwick::Desktop::ViewModels::RunViewModel *current READ Current NOTIFY currentChanged)
    Q_PROPERTY(bool hasCurrent READ HasCurrent NOTIFY currentChanged)
    Q_PROPERTY(bool isRunning READ IsRunning NOTIFY isRunningChanged)
    Q_PROPERTY(bool isEmpty READ IsEmpty NOTIFY isEmptyChanged)
    // The optional texts read as empty while they are none.
    Q_PROPERTY(QString error READ ErrorText NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ HasError NOTIFY errorChanged)
    // The window writes it too, when it refuses to close during a run.
    Q_PROPERTY(QString message READ MessageText WRITE SetMessageText NOTIFY messageChanged)
    Q_PROPERTY(bool hasMessage READ HasMessage NOTIFY messageChanged)
    Q_PROPERTY(bool showAssistant READ ShowAssistant WRITE SetShowAssistant NOTIFY showAssistantChanged)

    Q_PROPERTY(bool canToggleAssistant READ CanToggleAssistant CONSTANT)
    Q_PROPERTY(bool canNewList READ CanNewListCommand NOTIFY commandsChanged)
    Q_PROPERTY(bool canRenameList READ CanRenameListCommand NOTIFY commandsChanged)
    Q_PROPERTY(bool canRemoveList READ CanRemoveListCommand NOTIFY commandsChanged)
    Q_PROPERTY(bool canAddDatabases READ CanAddDatabasesCommand NOTIFY commandsChanged)
    Q_PROPERTY(bool canRemoveDatabase READ CanRemoveDatabaseCommand NOTIFY commandsChanged)
    Q_PROPERTY(bool canForgetPassword READ CanForgetPasswordCommand NOTIFY commandsChanged)
    Q_PROPERTY(bool canOpenProject READ CanOpenProjectCommand NOTIFY commandsChanged)
    Q_PROPERTY(bool canSaveProject READ CanSaveProjectCommand NOTIFY commandsChanged)
    Q_PROPERTY(bool canRun READ CanRunCommand NOTIFY commandsChanged)
    Q_PROPERTY(bool canStop READ CanStopCommand NOTIFY commandsChanged)
    Q_PROPERTY(bool canOpenScript READ CanOpenScriptCommand NOTIFY commandsChanged)
    Q_PROPERTY(bool canSaveCsv READ CanSaveCsvCommand NOTIFY commandsChanged)

public:
    static constexpr const char16_t *ToolName = u"Tarnwell SQL Fanwick";
    static constexpr const char16_t *DialectName = u"T-SQL";
    static constexpr const char16_t *AzurePlatform = u"Azure SQL";
    static constexpr const char16_t *SqlServerPlatform = u"SQL Server";
    // The host-name suffix the public Azure cloud gives SQL Database servers.
    static constexpr const char16_t *AzureServerSuffix = u".database.windows.net";

    static constexpr const char16_t *NewListTitle = u"New list";
    static constexpr const char16_t *RenameTitlePrefix = u"Rename ";
    static constexpr const char16_t *RemoveDetail = u"Its databases stay as they are; only Tarnwell SQL Fanwick's list goes.";
    static constexpr const char16_t *AddDatabasesTitlePrefix = u"Add databases to ";
    static constexpr const char16_t *CouldNotSaveListsPrefix = u"Could not save the lists: ";
    static constexpr const char16_t *CouldNotForgetPrefix = u"Could not forget the password: ";
    static constexpr const char16_t *ReplaceDetail = Services::IFanwickWindows::ReplaceProjectDetail;

    // The bag must outlive the view model. Without tools the assistant is offered no
    // actions and the context carries nothing of the run screen's texts.
    explicit MainViewModel(Services::FanwickServices &services, AssistantToolsFactory tools = {},
                           QObject *parent = nullptr);
    ~MainViewModel() override;

    // --- State
    Tarnwell::Desktop::ViewModels::AccountViewModel &Account() const;
    Tarnwell::Desktop::ViewModels::AccountViewModel *AccountObject() const { return &Account(); }
    Tarnwell::Desktop::ViewModels::AssistantViewModel &Assistant() const noexcept { return *m_assistant; }
    Tarnwell::Desktop::ViewModels::AssistantViewModel *AssistantObject() const noexcept { return m_assistant; }

    QList<ListItemViewModel *> Lists() const;
    QAbstractListModel *ListModel() noexcept { return &m_lists; }
    QList<DatabaseItemViewModel *> Databases() const;
    QAbstractListModel *DatabaseModel() noexcept { return &m_databases; }
    int DatabaseCount() const noexcept { return m_databases.Count(); }

    ListItemViewModel *Selected() const noexcept { return m_selected; }
    void SetSelected(ListItemViewModel *item);
    bool HasList() const noexcept { return m_selected != nullptr; }

    DatabaseItemViewModel *SelectedDatabase() const noexcept { return m_selectedDatabase; }
    void SetSelectedDatabase(DatabaseItemViewModel *item);
    bool IsSqlLogin() const noexcept;

    RunViewModel *Current() const noexcept { return m_current; }
    bool HasCurrent() const noexcept { return m_current != nullptr; }
    bool IsRunning() const noexcept { return m_current && m_current->IsBusy(); }
    bool IsEmpty() const noexcept { return m_isEmpty; }

    const std::optional<QString> &Error() const noexcept { return m_error; }
    QString ErrorText() const { return m_error.value_or(QString()); }
    bool HasError() const noexcept { return m_error.has_value(); }
    const std::optional<QString> &Message() const noexcept { return m_message; }
    void SetMessage(std::optional<QString> message);
    QString MessageText() const { return m_message.value_or(QString()); }
    // An empty text is no message.
    void SetMessageText(const QString &message);
    bool HasMessage() const noexcept { return m_message.has_value(); }

    bool ShowAssistant() const noexcept { return m_showAssistant; }
    void SetShowAssistant(bool show);

    // --- Called from outside
    // The assistant's context for one request, built from what is on screen now.
    Assistant::AssistantContext AssistantContext() const;
    // Refreshes the signed-in account; a failure ends on the account's error line.
    QCoro::Task<void> StartAsync();
    Q_INVOKABLE void start();
    // The settings dialog's view model, without the rules-file row; the caller owns it.
    Tarnwell::Desktop::ViewModels::SettingsViewModel *CreateSettings(QObject *parent = nullptr) const;
    Q_INVOKABLE QObject *createSettings(QObject *parent = nullptr) const;

    // --- Can-run rules
    bool CanToggleAssistant() const noexcept { return true; }
    bool CanChange() const noexcept { return !IsRunning(); }
    bool CanChangeSelected() const noexcept { return m_selected != nullptr && !IsRunning(); }
    bool CanChangeDatabase() const noexcept { return m_selectedDatabase != nullptr && !IsRunning(); }
    bool HasSelected() const noexcept { return m_selected != nullptr; }
    bool CanRun() const noexcept;
    bool CanStop() const noexcept { return IsRunning(); }
    bool CanOpenScript() const noexcept;
    bool CanSaveCsv() const noexcept;

    // The rules with "not already running" added, as the menu sees them.
    bool CanNewListCommand() const noexcept { return CanChange() && !m_newListRunning; }
    bool CanRenameListCommand() const noexcept { return CanChangeSelected() && !m_renameListRunning; }
    bool CanRemoveListCommand() const noexcept { return CanChangeSelected() && !m_removeListRunning; }
    bool CanAddDatabasesCommand() const noexcept { return CanChangeSelected() && !m_addDatabasesRunning; }
    bool CanRemoveDatabaseCommand() const noexcept { return CanChangeDatabase(); }
    bool CanForgetPasswordCommand() const noexcept { return IsSqlLogin() && !m_forgetPasswordRunning; }
    bool CanOpenProjectCommand() const noexcept { return CanChange() && !m_openProjectRunning; }
    bool CanSaveProjectCommand() const noexcept { return HasSelected() && !m_saveProjectRunning; }
    bool CanRunCommand() const noexcept { return CanRun() && !m_runRunning; }
    bool CanStopCommand() const noexcept { return CanStop(); }
    bool CanOpenScriptCommand() const noexcept { return CanOpenScript() && !m_openScriptRunning; }
    bool CanSaveCsvCommand() const noexcept { return CanSaveCsv() && !m_saveCsvRunning; }

    // --- Commands as the window runs them: each starts its work and returns.
    Q_INVOKABLE void toggleAssistantCommand();
    Q_INVOKABLE void newListCommand();
    Q_INVOKABLE void renameListCommand();
    Q_INVOKABLE void removeListCommand();
    Q_INVOKABLE void addDatabasesCommand();
    Q_INVOKABLE void removeDatabaseCommand();
    Q_INVOKABLE void forgetPasswordCommand();
    Q_INVOKABLE void openProjectCommand();
    Q_INVOKABLE void saveProjectCommand();
    Q_INVOKABLE void runCommand();
    Q_INVOKABLE void stopCommand();
    Q_INVOKABLE void openScriptCommand();
    Q_INVOKABLE void saveCsvCommand();

    // The same, completing when the work has ended; nothing when the command is disabled.
    void ToggleAssistantCommand();
    QCoro::Task<void> NewListCommandAsync();
    QCoro::Task<void> RenameListCommandAsync();
    QCoro::Task<void> RemoveListCommandAsync();
    QCoro::Task<void> AddDatabasesCommandAsync();
    void RemoveDatabaseCommand();
    QCoro::Task<void> ForgetPasswordCommandAsync();
    QCoro::Task<void> OpenProjectCommandAsync();
    QCoro::Task<void> SaveProjectCommandAsync();
    QCoro::Task<void> RunCommandAsync();
    void StopCommand();
    QCoro::Task<void> OpenScriptCommandAsync();
    QCoro::Task<void> SaveCsvCommandAsync();

    // The command bodies.
    QCoro::Task<void> NewListAsync();
    QCoro::Task<void> RenameListAsync();
    QCoro::Task<void> RemoveListAsync();
    QCoro::Task<void> AddDatabasesAsync();
    void RemoveDatabase();
    // The keyring is called off the UI thread; its failure goes to Error.
    QCoro::Task<void> ForgetPasswordAsync();
    QCoro::Task<void> OpenProjectAsync(std::stop_token token);
    QCoro::Task<void> SaveProjectAsync(std::stop_token token);

    // A file name the operating system accepts: each character it refuses becomes "_".
    static QString SafeName(const QString &name);

signals:
    void selectedChanged();
    void selectedDatabaseChanged();
    void currentChanged();
    void isRunningChanged();
    void isEmptyChanged();
    void errorChanged();
    void messageChanged();
    void showAssistantChanged();
    void databaseCountChanged();
    void commandsChanged();

private:
    // Runs a command body with its running flag set, so the command is refused meanwhile.
    QCoro::Task<void> Execute(bool &running, std::function<QCoro::Task<void>()> body);
    void LoadLists();
    void LoadDatabases(const ListItemViewModel *item);
    void ShowSelected(const ListItemViewModel *item);
    void Show(const Lists::SavedList &list);
    Lists::SavedList Latest(const Lists::SavedList &list) const;
    bool TryStore(const std::function<void()> &store);

    void SetCurrent(RunViewModel *current);
    void SetError(std::optional<QString> error);
    void SetIsEmpty(bool empty);
    void OnCurrentBusyChanged();
    void OnCurrentListChanged();
    void OnSettingsChanged();

    Services::FanwickServices &m_services;
    AssistantTools m_tools;
    ItemListModel m_lists;
    DatabaseListModel m_databases;
    Tarnwell::Desktop::ViewModels::AssistantViewModel *m_assistant = nullptr;

    ListItemViewModel *m_selected = nullptr;
    // The view clears it through its binding once the pane is refilled; until then the
    // old item may already be gone.
    QPointer<DatabaseItemViewModel> m_selectedDatabase;
    RunViewModel *m_current = nullptr;
    QList<QMetaObject::Connection> m_currentConnections;
    bool m_isEmpty = true;
    std::optional<QString> m_error;
    std::optional<QString> m_message;
    bool m_showAssistant = false;
    bool m_reloading = false;

    bool m_newListRunning = false;
    bool m_renameListRunning = false;
    bool m_removeListRunning = false;
    bool m_addDatabasesRunning = false;
    bool m_forgetPasswordRunning = false;
    bool m_openProjectRunning = false;
    bool m_saveProjectRunning = false;
    bool m_runRunning = false;
    bool m_openScriptRunning = false;
    bool m_saveCsvRunning = false;
};

}
