#pragma once

#include "app/services/ICredentialSource.h"
#include "app/windows/IFanwickWindows.h"
#include "core/SecretText.h"
#include "core/identity/TokenCredential.h"
#include "runner/FanwickService.h"
#include "runner/SharedList.h"
#include "sql/ISqlService.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlTarget.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnwell::Assistant {
class AssistantService;
}

namespace Tarnwell::Desktop::ViewModels {
class AccountViewModel;
}

namespace Tarnwell::Desktop::Dialogs {
class IDialogService;
}

namespace Tarnwell::Desktop::Settings {
class SettingsStore;
}

namespace Tarnwell::Fanwick::Desktop::Lists {
class ListStore;
}

namespace Tarnwell::Fanwick::Desktop::Services {

// The long-lived services that the start-up makes once and hands to every screen, and the
// few steps that several screens share: the tenant to list Azure databases in, a SQL
// service fit for some targets, the run service, the SQL-login password step before a
// run, remembering a typed password and the one-line description of a target.
//
// Its members never change after construction. TenantId, EnsurePasswordsAsync,
// RememberPassword and Describe belong to the UI thread; GetSqlServiceAsync and
// CreateRunnerAsync touch nothing on screen and may run on any thread with an event loop
// (a run makes its runner off the UI thread).
class FanwickServices
{
public:
    using Credential = std::shared_ptr<Core::Identity::TokenCredential>;
    // A new SQL service over the credential, which is none when no target signs in with Entra.
    using SqlServiceFactory = std::function<std::shared_ptr<Sql::ISqlService>(Credential)>;

    // The program's bag: Entra credentials come from the signed-in account.
    FanwickServices(SqlServiceFactory createSqlService, Tarnwell::Desktop::ViewModels::AccountViewModel &account,
                    Tarnwell::Assistant::AssistantService &assistant, Tarnwell::Desktop::Settings::SettingsStore &settings,
                    Tarnwell::Fanwick::Desktop::Lists::ListStore &lists, Tarnwell::Desktop::Dialogs::IDialogService &dialogs,
                    IFanwickWindows &windows, Sql::SqlPasswords &passwords);
    // A bag without an account view model, for screens that only need credentials (their
    // tests give a source of their own); Account throws then.
    FanwickServices(SqlServiceFactory createSqlService, ICredentialSource &credentials,
                    Tarnwell::Assistant::AssistantService &assistant, Tarnwell::Desktop::Settings::SettingsStore &settings,
                    Tarnwell::Fanwick::Desktop::Lists::ListStore &lists, Tarnwell::Desktop::Dialogs::IDialogService &dialogs,
                    IFanwickWindows &windows, Sql::SqlPasswords &passwords);
    ~FanwickServices();
    FanwickServices(const FanwickServices &) = delete;
    FanwickServices &operator=(const FanwickServices &) = delete;

    // The program's factory: a new SqlService over the credential and the password memory.
    static SqlServiceFactory SqlServices(Sql::SqlPasswords &passwords);

    const SqlServiceFactory &CreateSqlService() const noexcept { return m_createSqlService; }
    // The signed-in account that the main window shows. Throws InvalidOperationException
    // for a bag made over a bare credential source.
    Tarnwell::Desktop::ViewModels::AccountViewModel &Account() const;
    // Where Entra credentials come from: the account, or the source the bag was given.
    ICredentialSource &Credentials() const noexcept { return m_credentials; }
    Tarnwell::Assistant::AssistantService &Assistant() const noexcept { return m_assistant; }
    Tarnwell::Desktop::Settings::SettingsStore &Settings() const noexcept { return m_settings; }
    Tarnwell::Fanwick::Desktop::Lists::ListStore &Lists() const noexcept { return m_lists; }
    Tarnwell::Desktop::Dialogs::IDialogService &Dialogs() const noexcept { return m_dialogs; }
    IFanwickWindows &Windows() const noexcept { return m_windows; }
    Sql::SqlPasswords &Passwords() const noexcept { return m_passwords; }

    // The tenant of the current settings, read at each call.
    std::optional<QString> TenantId() const;

    // A new SQL service; asks the account for a credential only when a target signs in
    // with Entra. The account's failures and cancellation pass through, and then no
    // service is made.
    QCoro::Task<std::shared_ptr<Sql::ISqlService>> GetSqlServiceAsync(SharedList<Sql::SqlTarget> targets,
                                                                      std::stop_token token) const;
    QCoro::Task<std::shared_ptr<Sql::ISqlService>> GetSqlServiceAsync(bool entra, std::stop_token token) const;

    // A new run service over the SQL service for the same targets.
    QCoro::Task<FanwickService> CreateRunnerAsync(SharedList<Sql::SqlTarget> targets, std::stop_token token) const;

    // Makes sure every SQL login of the targets (once per server and user, trimmed, letter
    // case ignored) has a password, asking through the password dialog where neither the
    // memory nor the secure store knows one; the problem text goes to every prompt. False
    // as soon as a prompt is left without an answer (answers given before stay kept).
    QCoro::Task<bool> EnsurePasswordsAsync(SharedList<Sql::SqlTarget> targets, std::optional<QString> problem) const;

    // Hands the password to the password memory (kept until the program closes; with
    // remember also in the secure store, else taken out of it). The problem text when the
    // secure store cannot be reached, else none. Other errors pass through.
    std::optional<QString> RememberPassword(const QString &server, const QString &userName,
                                            const Core::SecretText &password, bool remember) const;

    // The line under a database's name: the server, then the sign-in ("Windows sign-in" or
    // "SQL login <user>") and "trusts its certificate" when they apply, joined by ", ".
    static QString Describe(const Sql::SqlTarget &target);

private:
    const SqlServiceFactory m_createSqlService;
    Tarnwell::Desktop::ViewModels::AccountViewModel *const m_account;
    // The account's credentials behind the one seam the runs use; none over a bare source.
    const std::unique_ptr<ICredentialSource> m_accountCredentials;
    ICredentialSource &m_credentials;
    Tarnwell::Assistant::AssistantService &m_assistant;
    Tarnwell::Desktop::Settings::SettingsStore &m_settings;
    Tarnwell::Fanwick::Desktop::Lists::ListStore &m_lists;
    Tarnwell::Desktop::Dialogs::IDialogService &m_dialogs;
    IFanwickWindows &m_windows;
    Sql::SqlPasswords &m_passwords;
};

}
