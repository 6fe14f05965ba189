#include "app/services/FanwickServices.h"

#include "core/Errors.h"
#include "core/identity/BackgroundWork.h"
#include "shell/account/AccountViewModel.h"
#include "shell/settings/SettingsStore.h"
#include "sql/SqlService.h"

#include <QSet>
#include <QStringList>

#include <utility>
#include <vector>

namespace Tarnwell::Fanwick::Desktop::Services {

namespace {

using Sql::SqlSignIn;
using Sql::SqlTarget;

// One server and SQL login that needs a password, both trimmed.
struct LoginPair {
    QString Server;
    QString UserName;
};

// The SQL logins of the targets, the first spelling of each server and user (letter case
// ignored) in target order. Logins without a user name are left to fail when they connect.
std::vector<LoginPair> LoginPairs(const SharedList<SqlTarget> &targets)
{
    std::vector<LoginPair> pairs;
    QSet<QString> seen;
    for (const SqlTarget &target : targets) {
        if (target.SignIn() != SqlSignIn::SqlLogin || !target.UserName() || target.UserName()->trimmed().isEmpty())
            continue;
        LoginPair pair{target.Server().trimmed(), target.UserName()->trimmed()};
        const QString key = pair.Server.toLower() + QLatin1Char('|') + pair.UserName.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

// The account view model as a credential source; it may be asked from any thread.
class AccountCredentials final : public ICredentialSource
{
public:
    explicit AccountCredentials(Tarnwell::Desktop::ViewModels::AccountViewModel &account)
        : m_account(account)
    {
    }

    QCoro::Task<std::shared_ptr<Core::Identity::TokenCredential>> GetCredentialAsync(std::stop_token token) override
    {
        return m_account.GetCredentialAsync(std::move(token));
    }

private:
    Tarnwell::Desktop::ViewModels::AccountViewModel &m_account;
};

}

FanwickServices::FanwickServices(SqlServiceFactory createSqlService,
                                 Tarnwell::Desktop::ViewModels::AccountViewModel &account,
                                 Tarnwell::Assistant::AssistantService &assistant,
                                 Tarnwell::Desktop::Settings::SettingsStore &settings,
                                 Tarnwell::Fanwick::Desktop::Lists::ListStore &lists,
                                 Tarnwell::Desktop::Dialogs::IDialogService &dialogs, IFanwickWindows &windows,
                                 Sql::SqlPasswords &passwords)
    : m_createSqlService(std::move(createSqlService)),
      m_account(&account),
      m_accountCredentials(std::make_unique<AccountCredentials>(account)),
      m_credentials(*m_accountCredentials),
      m_assistant(assistant),
      m_settings(settings),
      m_lists(lists),
      m_dialogs(dialogs),
      m_windows(windows),
      m_passwords(passwords)
{
    if (!m_createSqlService)
        throw Core::ArgumentException(QStringLiteral("A SQL service factory is needed."),
                                      QStringLiteral("createSqlService"));
}

FanwickServices::FanwickServices(SqlServiceFactory createSqlService, ICredentialSource &credentials,
                                 Tarnwell::Assistant::AssistantService &assistant,
                                 Tarnwell::Desktop::Settings::SettingsStore &settings,
                                 Tarnwell::Fanwick::Desktop::Lists::ListStore &lists,
                                 Tarnwell::Desktop::Dialogs::IDialogService &dialogs, IFanwickWindows &windows,
                                 Sql::SqlPasswords &passwords)
    : m_createSqlService(std::move(createSqlService)),
      m_account(nullptr),
      m_credentials(credentials),
      m_assistant(assistant),
      m_settings(settings),
      m_lists(lists),
      m_dialogs(dialogs),
      m_windows(windows),
      m_passwords(passwords)
{
    if (!m_createSqlService)
        throw Core::ArgumentException(QStringLiteral("A SQL service factory is needed."),
                                      QStringLiteral("createSqlService"));
}

FanwickServices::~FanwickServices() = default;

Tarnwell::Desktop::ViewModels::AccountViewModel &FanwickServices::Account() const
{
    if (!m_account)
        throw Core::InvalidOperationException(QStringLiteral("This service bag was made without an account."));
    return *m_account;
}

FanwickServices::SqlServiceFactory FanwickServices::SqlServices(Sql::SqlPasswords &passwords)
{
    return [&passwords](Credential credential) -> std::shared_ptr<Sql::ISqlService> {
        return std::make_shared<Sql::SqlService>(std::move(credential), passwords);
    };
}

std::optional<QString> FanwickServices::TenantId() const
{
    return m_settings.Current().TenantId;
}

QCoro::Task<std::shared_ptr<Sql::ISqlService>> FanwickServices::GetSqlServiceAsync(SharedList<SqlTarget> targets,
                                                                                   std::stop_token token) const
{
    bool entra = false;
    for (const SqlTarget &target : targets)
        entra = entra || target.SignIn() == SqlSignIn::Entra;
    co_return co_await GetSqlServiceAsync(entra, std::move(token));
}

QCoro::Task<std::shared_ptr<Sql::ISqlService>> FanwickServices::GetSqlServiceAsync(bool entra,
                                                                                   std::stop_token token) const
{
    if (!entra)
        co_return m_createSqlService(nullptr);
    Credential credential = co_await m_credentials.GetCredentialAsync(std::move(token));
    co_return m_createSqlService(std::move(credential));
}

QCoro::Task<FanwickService> FanwickServices::CreateRunnerAsync(SharedList<SqlTarget> targets,
                                                               std::stop_token token) const
{
    std::shared_ptr<Sql::ISqlService> sql = co_await GetSqlServiceAsync(std::move(targets), std::move(token));
    co_return FanwickService(std::move(sql));
}

QCoro::Task<bool> FanwickServices::EnsurePasswordsAsync(SharedList<SqlTarget> targets,
                                                        std::optional<QString> problem) const
{
    for (const LoginPair &pair : LoginPairs(targets)) {
        // The secure store may wait on the keyring (or its unlock prompt): off the UI thread.
        auto lookUp = [&passwords = m_passwords, server = pair.Server, user = pair.UserName] {
            return passwords.Get(server, user).has_value();
        };
        if (co_await Core::Identity::RunInBackground(std::move(lookUp)))
            continue;

        std::optional<SqlPasswordAnswer> answer = co_await m_windows.AskPasswordAsync(pair.Server, pair.UserName, problem);
        if (!answer)
            co_return false;

        // The password is kept in memory either way, so a store that cannot remember it is
        // not shown here.
        auto remember = [this, server = pair.Server, user = pair.UserName, given = std::move(*answer)] {
            RememberPassword(server, user, given.Password(), given.Remember());
        };
        co_await Core::Identity::RunInBackground(std::move(remember));
    }
    co_return true;
}

std::optional<QString> FanwickServices::RememberPassword(const QString &server, const QString &userName,
                                                         const Core::SecretText &password, bool remember) const
{
    try {
        m_passwords.Set(server, userName, password, remember);
    } catch (const Core::InvalidOperationException &error) {
        return error.message();
    }
    return std::nullopt;
}

QString FanwickServices::Describe(const SqlTarget &target)
{
    QStringList parts;
    if (target.SignIn() == SqlSignIn::Windows)
        parts.append(QStringLiteral("Windows sign-in"));
    else if (target.SignIn() == SqlSignIn::SqlLogin)
        parts.append(QStringLiteral("SQL login ") + target.UserName().value_or(QString()));
    if (target.TrustServerCertificate())
        parts.append(QStringLiteral("trusts its certificate"));
    if (parts.isEmpty())
        return target.Server();
    return target.Server() + QStringLiteral(", ") + parts.join(QStringLiteral(", "));
}

}
