#include "sql/SqlService.h"

#include "core/Errors.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "core/diagnostics/KnownSecrets.h"
#include "sql/SqlPasswordRequiredException.h"
#include "sql/tds/SqlException.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QUrl>

#include <mutex>
#include <utility>

namespace Tarnwell::Sql {

namespace {

using Core::Diagnostics::DiagnosticLog;
using Core::Diagnostics::KnownSecrets;

const QString LogArea = QStringLiteral("Sql");
constexpr int LoginFailedNumber = 18456;

std::mutex &IntegratedSignInLock()
{
    static std::mutex lock;
    return lock;
}

SqlService::IntegratedSignIn &IntegratedSignInSlot()
{
    static SqlService::IntegratedSignIn signIn;
    return signIn;
}

qint64 RoundedMilliseconds(const QElapsedTimer &timer)
{
    return (timer.nsecsElapsed() + 500'000) / 1'000'000;
}

// The client's access-token callback. A plain function taking everything by value, so the
// coroutine owns what it uses whatever happens to the callback object.
QCoro::Task<Core::SecretText> AccessTokenTextAsync(std::shared_ptr<Core::Identity::TokenCredential> credential,
                                                   QString resource, QString authority, std::stop_token token)
{
    Core::Identity::AccessToken accessToken =
        co_await SqlService::GetAccessTokenAsync(std::move(credential), std::move(resource), std::move(authority),
                                                 std::move(token));
    co_return std::move(accessToken.Token);
}

bool IsLoginFailed(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Tds::SqlException &sqlError) {
        return sqlError.kind() == Tds::SqlFailure::Server && sqlError.number() == LoginFailedNumber;
    } catch (...) {
        return false;
    }
}

void LogOpenFailure(const QString &what, const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        DiagnosticLog::Error(LogArea, what, exception);
    } catch (...) {
        DiagnosticLog::Write(LogArea, what + QStringLiteral(" failed."));
    }
}

}

SqlService::SqlService(std::shared_ptr<Core::Identity::TokenCredential> credential, SqlPasswords &passwords)
    : m_credential(std::move(credential)), m_passwords(passwords)
{
}

void SqlService::UseIntegratedSignIn(IntegratedSignIn signIn)
{
    std::lock_guard lock(IntegratedSignInLock());
    IntegratedSignInSlot() = std::move(signIn);
}

SqlService::IntegratedSignIn SqlService::CurrentIntegratedSignIn()
{
    std::lock_guard lock(IntegratedSignInLock());
    return IntegratedSignInSlot();
}

Tds::SqlConnectionStringBuilder SqlService::BuildConnectionString(const SqlTarget &target)
{
    const QString server = target.Server().trimmed();
    if (server.isEmpty())
        throw Core::ArgumentException(QStringLiteral("The target has no server."), QStringLiteral("Target.Server"));
    const QString database = target.Database().trimmed();
    if (database.isEmpty())
        throw Core::ArgumentException(QStringLiteral("The target has no database."), QStringLiteral("Target.Database"));
    // Encryption is always mandatory in this client; the rest is set in full here.
    Tds::SqlConnectionStringBuilder settings;
    settings.setDataSource(server);
    settings.setInitialCatalog(database);
    settings.setTrustServerCertificate(target.TrustServerCertificate());
    settings.setIntegratedSecurity(target.SignIn() == SqlSignIn::Windows);
    settings.setApplicationName(QString::fromLatin1(ApplicationName));
    settings.setConnectTimeout(ConnectTimeoutSeconds);
    return settings;
}

Tds::SqlCredential SqlService::CreateLoginCredential(const SqlTarget &target) const
{
    const QString userName = target.UserName().value_or(QString()).trimmed();
    if (userName.isEmpty())
        throw Core::ArgumentException(QStringLiteral("A SQL login needs a user name."), QStringLiteral("Target"));
    std::optional<Core::SecretText> password = m_passwords.Get(target.Server(), userName);
    if (!password)
        throw SqlPasswordRequiredException(target.Server().trimmed(), userName, false);
    return Tds::SqlCredential{userName, std::move(*password)};
}

std::shared_ptr<Core::Identity::TokenCredential> SqlService::GetCredential() const
{
    if (!m_credential)
        throw Core::InvalidOperationException(
            QStringLiteral("Sign in to Tarnwell first. Entra sign-in to SQL and listing Azure databases need it."));
    return m_credential;
}

QCoro::Task<Core::Identity::AccessToken> SqlService::GetAccessTokenAsync(
    std::shared_ptr<Core::Identity::TokenCredential> credential, QString resource, QString authority,
    std::stop_token token)
{
    if (!credential)
        throw Core::ArgumentException(QStringLiteral("A credential is required."), QStringLiteral("credential"));
    QString scope = std::move(resource);
    while (scope.endsWith(QLatin1Char('/')))
        scope.chop(1);
    scope += QStringLiteral("/.default");
    Core::Identity::TokenRequestContext request{QStringList{scope}, TenantFromAuthority(authority), std::nullopt};
    co_return co_await credential->GetTokenAsync(std::move(request), std::move(token));
}

std::optional<QString> SqlService::TenantFromAuthority(const std::optional<QString> &authority)
{
    if (!authority)
        return std::nullopt;
    const QUrl url(*authority, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    QString path = url.path();
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString first = path.section(QLatin1Char('/'), 0, 0);
    if (first.isEmpty())
        return std::nullopt;
    if (first.compare(QStringLiteral("common"), Qt::CaseInsensitive) == 0 ||
        first.compare(QStringLiteral("organizations"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return first;
}

QString SqlService::Describe(const SqlTarget &target)
{
    QString signIn;
    switch (target.SignIn()) {
    case SqlSignIn::SqlLogin:
        signIn = QStringLiteral("a SQL login");
        break;
    case SqlSignIn::Windows:
        signIn = QStringLiteral("Windows sign-in");
        break;
    case SqlSignIn::Entra:
        signIn = QStringLiteral("Entra");
        break;
    }
    QString text = target.Database() + QStringLiteral(" on ") + target.Server() + QStringLiteral(" with ") + signIn;
    if (target.TrustServerCertificate())
        text += QStringLiteral(", trusting its certificate");
    return text;
}

QCoro::Task<std::unique_ptr<Tds::SqlConnection>> SqlService::OpenAsync(SqlTarget target, std::stop_token token)
{
    auto connection = std::make_unique<Tds::SqlConnection>(BuildConnectionString(target));
    // A SQL login's password, masked in every text this opening logs or throws, whatever
    // stands around it; kept known while the opening runs, so that the log and a crash
    // file mask it too.
    Core::SecretText password;
    switch (target.SignIn()) {
    case SqlSignIn::Entra: {
        // Checked before any network traffic.
        std::shared_ptr<Core::Identity::TokenCredential> credential = GetCredential();
        connection->setAccessTokenCallback(
            [credential](const QString &resource, const QString &authority, std::stop_token token) {
                return AccessTokenTextAsync(credential, resource, authority, std::move(token));
            });
        break;
    }
    case SqlSignIn::SqlLogin: {
        Tds::SqlCredential login = CreateLoginCredential(target);
        password = login.password;
        connection->setCredential(std::move(login));
        break;
    }
    case SqlSignIn::Windows:
        if (IntegratedSignIn signIn = CurrentIntegratedSignIn())
            connection->setIntegratedAuthenticator(signIn());
        break;
    }

    const KnownSecrets::Hold kept = KnownSecrets::Keep(password);

    QElapsedTimer started;
    started.start();
    std::exception_ptr failure;
    try {
        co_await connection->openAsync(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        DiagnosticLog::Write(LogArea, QStringLiteral("Opened ") + Describe(target) + QStringLiteral(" in ") +
                                          QString::number(RoundedMilliseconds(started)) +
                                          QStringLiteral(" ms, SQL Server ") + connection->serverVersion());
        co_return connection;
    }

    const qint64 elapsed = RoundedMilliseconds(started);
    if (target.SignIn() == SqlSignIn::SqlLogin && IsLoginFailed(failure)) {
        DiagnosticLog::Write(LogArea, QStringLiteral("Opening ") + Describe(target) +
                                          QStringLiteral(": SQL Server refused the login's password (18456)"));
        connection->close();
        connection.reset();
        m_passwords.Forget(target.Server(), target.UserName().value_or(QString()));
        // A user name that is the password itself (typed into both boxes) is not shown.
        throw SqlPasswordRequiredException(KnownSecrets::Mask(target.Server().trimmed(), password),
                                           KnownSecrets::Mask(target.UserName().value_or(QString()).trimmed(), password),
                                           true, failure);
    }
    LogOpenFailure(QStringLiteral("Opening ") + Describe(target) + QStringLiteral(" after ") +
                       QString::number(elapsed) + QStringLiteral(" ms"),
                   failure);
    connection->close();
    connection.reset();
    std::rethrow_exception(failure);
}

}
