#include "app/pick/PickDatabaseViewModel.h"

#include "app/pick/DatabaseChoiceViewModel.h"
#include "app/services/FanwickServices.h"
#include "core/Errors.h"
#include "core/identity/BackgroundWork.h"
#include "runner/FanwickProject.h"
#include "shell/dialogs/IDialogService.h"
#include "shell/errors/ErrorText.h"
#include "shell/tasks/DetachedTask.h"
#include "sql/ISqlService.h"
#include "sql/SqlErrors.h"
#include "sql/SqlPasswords.h"

#include <QPointer>
#include <QStringList>

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace Tarnwell::Fanwick::Desktop::ViewModels {

using Sql::SqlSignIn;
using Sql::SqlTarget;
using Tarnwell::Desktop::Tasks::DetachedTask;
using Tarnwell::Desktop::Errors::ErrorText;

namespace {

// The SQL host suffixes of Azure's public, US government and China clouds, and Azure's
// general database suffix.
constexpr std::array<const char16_t *, 4> AzureHostSuffixes = {
    u".database.windows.net",
    u".database.usgovcloudapi.net",
    u".database.chinacloudapi.cn",
    u".database.azure.com",
};

QString Text(const char16_t *text)
{
    return QString::fromUtf16(text);
}

bool IsBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

SharedList<SqlTarget> OneTarget(const SqlTarget &target)
{
    return SharedList<SqlTarget>(std::vector<SqlTarget>{target});
}

}

PickDatabaseViewModel::PickDatabaseViewModel(const Services::FanwickServices &services, QString title,
                                             std::optional<SqlTarget> model, SharedList<SqlTarget> existing,
                                             SignedInCheck isSignedIn, QObject *parent)
    : ViewModelBase(parent),
      m_services(services),
      m_title(std::move(title)),
      m_existing(std::move(existing)),
      m_isSignedIn(std::move(isSignedIn)),
      m_choices(this)
{
    if (!m_isSignedIn)
        throw Core::ArgumentException(QStringLiteral("A signed-in check is needed."), QStringLiteral("isSignedIn"));
    if (!model)
        return;
    // Through the setters, in this order, so their rules apply as if typed.
    SetIsAzure(false);
    SetServerName(model->Server());
    SetUseEntra(model->SignIn() == SqlSignIn::Entra);
    SetUseSqlLogin(model->SignIn() == SqlSignIn::SqlLogin);
    SetUseWindows(model->SignIn() == SqlSignIn::Windows);
    SetUserName(model->UserName().value_or(QString()));
    SetTrustServerCertificate(model->TrustServerCertificate());
}

PickDatabaseViewModel::~PickDatabaseViewModel()
{
    // Work still waiting on a server ends as soon as it can; it no longer touches this.
    if (m_listStop)
        m_listStop->request_stop();
    if (m_pickStop)
        m_pickStop->request_stop();
}

void PickDatabaseViewModel::SetIsAzure(bool azure)
{
    SetProperty(m_isAzure, azure, &PickDatabaseViewModel::isAzureChanged);
}

void PickDatabaseViewModel::SetServerName(const QString &name)
{
    if (!SetProperty(m_serverName, name, &PickDatabaseViewModel::serverNameChanged))
        return;
    if (m_useWindows && IsAzureServer(name))
        SetUseEntra(true);
}

void PickDatabaseViewModel::SetUseWindows(bool use)
{
    if (!SetProperty(m_useWindows, use, &PickDatabaseViewModel::useWindowsChanged) || !use)
        return;
    SetUseEntra(false);
    SetUseSqlLogin(false);
}

void PickDatabaseViewModel::SetUseEntra(bool use)
{
    if (!SetProperty(m_useEntra, use, &PickDatabaseViewModel::useEntraChanged) || !use)
        return;
    SetUseWindows(false);
    SetUseSqlLogin(false);
}

void PickDatabaseViewModel::SetUseSqlLogin(bool use)
{
    if (!SetProperty(m_useSqlLogin, use, &PickDatabaseViewModel::useSqlLoginChanged) || !use)
        return;
    SetUseWindows(false);
    SetUseEntra(false);
}

void PickDatabaseViewModel::SetUserName(const QString &name)
{
    SetProperty(m_userName, name, &PickDatabaseViewModel::userNameChanged);
}

void PickDatabaseViewModel::SetPassword(const Core::SecretText &password)
{
    SetProperty(m_password, password, &PickDatabaseViewModel::passwordChanged);
}

void PickDatabaseViewModel::SetRememberPassword(bool remember)
{
    SetProperty(m_rememberPassword, remember, &PickDatabaseViewModel::rememberPasswordChanged);
}

void PickDatabaseViewModel::SetTrustServerCertificate(bool trust)
{
    SetProperty(m_trustServerCertificate, trust, &PickDatabaseViewModel::trustServerCertificateChanged);
}

void PickDatabaseViewModel::SetDatabaseName(const QString &name)
{
    SetProperty(m_databaseName, name, &PickDatabaseViewModel::databaseNameChanged);
}

void PickDatabaseViewModel::SetIsBusy(bool busy)
{
    SetProperty(m_isBusy, busy, &PickDatabaseViewModel::isBusyChanged);
}

void PickDatabaseViewModel::SetStatus(std::optional<QString> status)
{
    SetProperty(m_status, std::move(status), &PickDatabaseViewModel::statusChanged);
}

void PickDatabaseViewModel::SetError(std::optional<QString> error)
{
    SetProperty(m_error, std::move(error), &PickDatabaseViewModel::errorChanged);
}

// --- Commands

void PickDatabaseViewModel::listCommand()
{
    DetachedTask::Start(ListCommandAsync());
}

void PickDatabaseViewModel::listCancelCommand()
{
    if (m_listStop)
        m_listStop->request_stop();
}

void PickDatabaseViewModel::pickCommand()
{
    DetachedTask::Start(PickCommandAsync());
}

void PickDatabaseViewModel::pickCancelCommand()
{
    if (m_pickStop)
        m_pickStop->request_stop();
}

QCoro::Task<void> PickDatabaseViewModel::ListCommandAsync()
{
    if (!CanList())
        co_return;
    const QPointer<PickDatabaseViewModel> self(this);
    m_listStop.emplace();
    const std::stop_token token = m_listStop->get_token();
    emit canListChanged();
    std::exception_ptr failure;
    try {
        co_await ListAsync(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_listStop.reset();
        emit canListChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> PickDatabaseViewModel::PickCommandAsync()
{
    if (!CanPick())
        co_return;
    const QPointer<PickDatabaseViewModel> self(this);
    m_pickStop.emplace();
    const std::stop_token token = m_pickStop->get_token();
    emit canPickChanged();
    std::exception_ptr failure;
    try {
        co_await PickAsync(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_pickStop.reset();
        emit canPickChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
}

// --- Operations

QCoro::Task<void> PickDatabaseViewModel::ListAsync(std::stop_token token)
{
    const QPointer<PickDatabaseViewModel> self(this);
    m_choices.Clear();
    SetError(std::nullopt);
    const bool azure = m_isAzure;
    if (!azure && IsBlank(m_serverName)) {
        SetError(Text(TypeServerText));
        co_return;
    }
    if (azure) {
        if (!m_isSignedIn()) {
            SetError(Text(SignInFirstText));
            co_return;
        }
    } else {
        const bool taken = co_await TakePasswordAsync();
        if (!self || !taken)
            co_return;
    }

    SetIsBusy(true);
    SetStatus(azure ? Text(FindingAzureText)
                    : QStringLiteral("Listing the databases on ") + m_serverName.trimmed() + QStringLiteral("..."));
    const Services::FanwickServices &services = m_services;
    try {
        if (azure) {
            std::shared_ptr<Sql::ISqlService> sql = co_await services.GetSqlServiceAsync(true, token);
            const QList<Sql::SqlDatabaseInfo> found = co_await sql->GetAzureDatabasesAsync(services.TenantId(), token);
            if (!self)
                co_return;
            for (const Sql::SqlDatabaseInfo &info : found) {
                SqlTarget candidate(info.Server, info.Database, SqlSignIn::Entra, false);
                if (IsSaved(candidate))
                    continue;
                const QString detail = info.Server + QStringLiteral(", ") + info.SubscriptionName + QStringLiteral(", ") +
                                       info.ResourceGroup + QStringLiteral(", ") + info.ServiceObjective;
                m_choices.Append(std::make_unique<DatabaseChoiceViewModel>(std::move(candidate), detail));
            }
        } else {
            const SqlTarget listing = ServerTarget(QStringLiteral("master"));
            std::shared_ptr<Sql::ISqlService> sql = co_await services.GetSqlServiceAsync(OneTarget(listing), token);
            const QStringList names = co_await sql->GetServerDatabasesAsync(listing, token);
            if (!self)
                co_return;
            const QString detail = Services::FanwickServices::Describe(listing);
            for (const QString &name : names) {
                SqlTarget candidate(listing.Server(), name, listing.SignIn(), listing.TrustServerCertificate(),
                                    listing.UserName());
                if (IsSaved(candidate))
                    continue;
                m_choices.Append(std::make_unique<DatabaseChoiceViewModel>(std::move(candidate), detail));
            }
        }
        SetStatus(m_choices.IsEmpty() ? Text(NoneFoundText)
                                      : QStringLiteral("Found ") + QString::number(m_choices.Count()) +
                                            QStringLiteral(". Tick the ones to add."));
    } catch (...) {
        if (!self)
            co_return;
        SetStatus(std::nullopt);
        SetError(Failure(std::current_exception(), true));
    }
    SetIsBusy(false);
}

void PickDatabaseViewModel::TickAll()
{
    bool anyUnticked = false;
    for (const DatabaseChoiceViewModel *choice : m_choices.Items())
        anyUnticked = anyUnticked || !choice->IsTicked();
    for (DatabaseChoiceViewModel *choice : m_choices.Items())
        choice->SetIsTicked(anyUnticked);
}

QCoro::Task<void> PickDatabaseViewModel::PickAsync(std::stop_token token)
{
    // Nothing is yielded twice: the window has gone once IsDone is set.
    if (m_isDone)
        co_return;
    const QPointer<PickDatabaseViewModel> self(this);
    std::vector<SqlTarget> picked;
    for (const DatabaseChoiceViewModel *choice : m_choices.Items()) {
        if (choice->IsTicked())
            picked.push_back(choice->Target());
    }
    const bool azure = m_isAzure;
    if (!azure && !IsBlank(m_serverName) && !IsBlank(m_databaseName))
        picked.push_back(ServerTarget(m_databaseName.trimmed()));
    if (picked.empty()) {
        SetError(Text(azure ? TickAzureText : TickServerText));
        co_return;
    }
    if (!azure) {
        const bool taken = co_await TakePasswordAsync();
        if (!self || !taken)
            co_return;
    }
    SetError(std::nullopt);
    if (picked.size() == 1) {
        const bool usable = co_await TestAsync(picked.front(), token);
        if (!self || !usable)
            co_return;
    }
    SetPassword(Core::SecretText());
    m_picked = SharedList<SqlTarget>(std::move(picked));
    SetProperty(m_isDone, true, &PickDatabaseViewModel::isDoneChanged);
}

QCoro::Task<bool> PickDatabaseViewModel::TestAsync(SqlTarget target, std::stop_token token)
{
    const QPointer<PickDatabaseViewModel> self(this);
    const Services::FanwickServices &services = m_services;
    SetIsBusy(true);
    std::optional<QString> problem;
    SetStatus(QStringLiteral("Testing ") + target.Database() + QStringLiteral(" on ") + target.Server() +
              QStringLiteral("..."));
    try {
        std::shared_ptr<Sql::ISqlService> sql = co_await services.GetSqlServiceAsync(OneTarget(target), token);
        co_await sql->TestAsync(target, token);
    } catch (const Core::OperationCanceledException &) {
        if (!self)
            co_return false;
        // A time-out or a stop that was not ours is a failed test, never a passed one.
        if (!token.stop_requested())
            problem = Failure(std::current_exception(), false);
    } catch (...) {
        if (!self)
            co_return false;
        problem = Failure(std::current_exception(), false);
    }
    if (!self)
        co_return false;
    SetIsBusy(false);
    SetStatus(std::nullopt);
    if (token.stop_requested())
        co_return false;
    if (!problem)
        co_return true;

    const bool useAnyway = co_await services.Dialogs().ConfirmAsync(
        QStringLiteral("Tarnwell could not reach ") + target.Database() + QStringLiteral(" on ") + target.Server() +
            QStringLiteral(". Use it anyway?"),
        *problem);
    // A window closed during the question has cancelled the pick: nothing is added then.
    if (!self || token.stop_requested())
        co_return false;
    if (useAnyway)
        co_return true;
    SetError(std::move(problem));
    co_return false;
}

QCoro::Task<bool> PickDatabaseViewModel::TakePasswordAsync()
{
    if (!m_useSqlLogin)
        co_return true;
    if (IsBlank(m_userName)) {
        SetError(Text(TypeLoginText));
        co_return false;
    }
    // Ticked choices can be added after the server box was emptied; the password memory
    // has nowhere to file a password without a server.
    const QString server = m_serverName.trimmed();
    if (server.isEmpty()) {
        SetError(Text(TypeServerText));
        co_return false;
    }
    const QPointer<PickDatabaseViewModel> self(this);
    const QString user = m_userName.trimmed();
    const Services::FanwickServices &services = m_services;

    // The secure store may wait on the keyring (or its unlock prompt): off the UI thread.
    if (!m_password.isEmpty()) {
        auto remember = [&services, server, user, password = m_password, keep = m_rememberPassword] {
            return services.RememberPassword(server, user, password, keep);
        };
        std::optional<QString> problem = co_await Core::Identity::RunInBackground(std::move(remember));
        if (!self)
            co_return false;
        if (problem)
            SetStatus(std::move(problem));
        co_return true;
    }

    auto lookUp = [&passwords = services.Passwords(), server, user] { return passwords.Get(server, user).has_value(); };
    const bool known = co_await Core::Identity::RunInBackground(std::move(lookUp));
    if (!self)
        co_return false;
    if (known)
        co_return true;
    SetError(Text(TypePasswordText));
    co_return false;
}

SqlTarget PickDatabaseViewModel::ServerTarget(const QString &database) const
{
    const QString server = m_serverName.trimmed();
    const bool azure = IsAzureServer(server);
    SqlSignIn signIn = SqlSignIn::Entra;
    if (m_useSqlLogin)
        signIn = SqlSignIn::SqlLogin;
    else if (m_useWindows && !azure)
        signIn = SqlSignIn::Windows;
    std::optional<QString> userName;
    if (m_useSqlLogin)
        userName = m_userName.trimmed();
    return SqlTarget(server, database, signIn, m_trustServerCertificate && !azure, std::move(userName));
}

QString PickDatabaseViewModel::Failure(std::exception_ptr error, bool listing) const
{
    const QString text = ErrorText::Short(error);
    if (!m_isAzure && !m_trustServerCertificate && Sql::SqlErrors::IsCertificateProblem(error))
        return text + Text(CertificateAdvice);
    if (listing && !m_isAzure)
        return text + Text(TypeNameAdvice);
    return text;
}

bool PickDatabaseViewModel::IsSaved(const SqlTarget &target) const
{
    for (const SqlTarget &saved : m_existing) {
        if (FanwickProject::Same(saved, target))
            return true;
    }
    return false;
}

bool PickDatabaseViewModel::IsAzureServer(const QString &serverName)
{
    QString name = serverName.trimmed().toLower();
    if (name.startsWith(QStringLiteral("tcp:")))
        name.remove(0, 4);
    const qsizetype comma = name.indexOf(QLatin1Char(','));
    if (comma >= 0)
        name.truncate(comma);
    for (const char16_t *suffix : AzureHostSuffixes) {
        if (name.endsWith(QString::fromUtf16(suffix)))
            return true;
    }
    return false;
}

}
