#include "core/identity/SignInService.h"

#include "TarnwellConfig.h"
#include "core/Errors.h"
#include "core/SecureStoreUnavailableException.h"
#include "core/diagnostics/DiagnosticCredential.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "core/identity/AuthenticationFailedException.h"
#include "core/identity/AzureCliCredential.h"
#include "core/identity/BackgroundWork.h"
#include "core/identity/BrowserSignInCredential.h"
#include "core/identity/SignInRequiredException.h"
#include "core/identity/SystemBrowserLauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <filesystem>
#include <system_error>
#include <typeinfo>

namespace Tarnwell::Core::Identity {

namespace {

using Diagnostics::DiagnosticCredential;
using Diagnostics::DiagnosticLog;

constexpr auto LogArea = "SignIn";

QString area()
{
    return QString::fromLatin1(LogArea);
}

void throwIfStopped(const std::stop_token &token)
{
    if (token.stop_requested())
        throw OperationCanceledException(QStringLiteral("The sign-in was cancelled."));
}

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    if (file.error() != QFileDevice::NoError || !file.isOpen())
        throw IOException(QStringLiteral("The remembered account in \"%1\" could not be read: %2")
                              .arg(QDir::toNativeSeparators(path), file.errorString()));
    return data;
}

// Writes the record beside the account file under a new temporary name, then moves it
// over the account file. The temporary file never outlives this call.
void replaceWhole(const QString &path, const QByteArray &data)
{
    const QFileInfo info(path);
    auto fail = [&](const QString &reason) {
        throw IOException(QStringLiteral("The signed-in account could not be saved in \"%1\": %2")
                              .arg(QDir::toNativeSeparators(info.absoluteFilePath()), reason));
    };
    if (!QDir().mkpath(info.absolutePath()))
        fail(QStringLiteral("its folder could not be created."));

    const QString temporary =
        info.absoluteFilePath() + u'.' + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
    struct Removal {
        QString path;
        ~Removal() { QFile::remove(path); }
    } removal{temporary};

    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(file.errorString());
    if (file.write(data) != data.size() || !file.flush())
        fail(file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        fail(file.errorString());

    std::error_code error;
    std::filesystem::rename(std::filesystem::path(temporary.toStdU16String()),
                            std::filesystem::path(path.toStdU16String()), error);
    if (error)
        fail(QString::fromStdString(error.message()));
}

}

SignInSettings SignInSettings::FromBuild()
{
    SignInSettings settings;
    settings.Client.Authority = QUrl(QString::fromUtf8(Config::EntraAuthority));
    settings.Client.ClientId = QString::fromUtf8(Config::EntraClientId);
    settings.Launcher = std::make_shared<SystemBrowserLauncher>();
    return settings;
}

QString SignInService::ResourceManagerScope()
{
    return QString::fromUtf8(Config::ResourceManagerUrl) + QStringLiteral("/.default");
}

SignInService::SignInService(QString accountFile, bool automaticBrowser, SignInSettings settings)
    : m_accountFile(std::move(accountFile))
    , m_automaticBrowser(automaticBrowser)
    , m_client(std::make_shared<const OAuthClient>(std::move(settings.Client)))
    , m_launcher(std::move(settings.Launcher))
    , m_browserTimeout(settings.BrowserTimeout)
{
    if (m_accountFile.isEmpty())
        throw ArgumentException(QStringLiteral("An account file is required."), QStringLiteral("accountFile"));
    if (!m_launcher)
        throw ArgumentException(QStringLiteral("A browser launcher is required."), QStringLiteral("settings"));
}

SignInService::~SignInService() = default;

QCoro::Task<std::shared_ptr<TokenCredential>> SignInService::GetCredentialAsync(SignInMode mode, std::stop_token token)
{
    if (mode == SignInMode::AzureCli) {
        AzureCliCredentialOptions options;
        options.ProcessTimeout = AzureCliTimeout;
        co_return std::make_shared<DiagnosticCredential>(std::make_shared<AzureCliCredential>(options),
                                                         QStringLiteral("az login"));
    }

    const std::optional<AuthenticationRecord> record = co_await LoadRecordAsync(token);
    if (!record && !m_automaticBrowser) {
        DiagnosticLog::Write(area(), QStringLiteral("No remembered browser sign-in, so sign in is needed."));
        throw SignInRequiredException();
    }
    const std::shared_ptr<BrowserSignInCredential> credential = CreateBrowserCredential(record);
    if (!record)
        co_await AuthenticateAndSaveAsync(credential, token);
    co_return std::make_shared<DiagnosticCredential>(credential, QStringLiteral("the browser sign-in"));
}

QCoro::Task<SignInAccount> SignInService::SignInAsync(std::stop_token token)
{
    const std::shared_ptr<BrowserSignInCredential> credential = CreateBrowserCredential(std::nullopt);
    DiagnosticLog::Write(area(), QStringLiteral("Opening the browser to sign in."));
    const AuthenticationRecord record = co_await AuthenticateAndSaveAsync(credential, token);
    const QString tenant = record.TenantId.trimmed().isEmpty() ? QStringLiteral("the home tenant")
                                                               : QStringLiteral("tenant ") + record.TenantId;
    DiagnosticLog::Write(area(), QStringLiteral("Signed in, in ") + tenant + u'.');
    co_return ToAccount(record);
}

QCoro::Task<std::optional<SignInAccount>> SignInService::GetAccountAsync(std::stop_token token)
{
    const std::optional<AuthenticationRecord> record = co_await LoadRecordAsync(token);
    if (!record)
        co_return std::nullopt;
    co_return ToAccount(*record);
}

bool SignInService::SignOut()
{
    const QFileInfo info(m_accountFile);
    if (!info.exists() && !info.isSymLink())
        return false;
    QFile file(m_accountFile);
    if (!file.remove())
        throw IOException(QStringLiteral("The remembered account in \"%1\" could not be deleted: %2")
                              .arg(QDir::toNativeSeparators(m_accountFile), file.errorString()));
    return true;
}

std::shared_ptr<BrowserSignInCredential>
SignInService::CreateBrowserCredential(std::optional<AuthenticationRecord> record) const
{
    BrowserSignInCredentialOptions options;
    options.Record = std::move(record);
    options.DisableAutomaticAuthentication = !m_automaticBrowser;
    options.TokenCachePersistence.Name = QString::fromLatin1(TokenCacheName);
    options.AdditionallyAllowedTenants = {QStringLiteral("*")};
    options.Client = m_client;
    options.Launcher = m_launcher;
    options.BrowserTimeout = m_browserTimeout;
    return std::make_shared<BrowserSignInCredential>(std::move(options));
}

QCoro::Task<AuthenticationRecord>
SignInService::AuthenticateAndSaveAsync(std::shared_ptr<BrowserSignInCredential> credential, std::stop_token token)
{
    TokenRequestContext context;
    context.Scopes = {ResourceManagerScope()};
    AuthenticationRecord record;
    try {
        record = co_await credential->AuthenticateAsync(context, token);
    } catch (const AuthenticationFailedException &failure) {
        if (IsSecureStoreFailure(failure))
            throw SecureStoreUnavailableException(std::current_exception());
        throw;
    }
    co_await SaveRecordAsync(record, token);
    co_return record;
}

bool SignInService::IsSecureStoreFailure(const std::exception &error)
{
    if (typeid(error) == typeid(TokenCachePersistenceException))
        return true;
    const auto *own = dynamic_cast<const Exception *>(&error);
    if (!own || !own->inner())
        return false;
    try {
        std::rethrow_exception(own->inner());
    } catch (const std::exception &inner) {
        return IsSecureStoreFailure(inner);
    } catch (...) {
        return false;
    }
}

QCoro::Task<std::optional<AuthenticationRecord>> SignInService::LoadRecordAsync(std::stop_token token)
{
    throwIfStopped(token);
    const QString path = m_accountFile;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        co_return std::nullopt;
    auto read = [path] { return readWhole(path); };
    const QByteArray data = co_await RunInBackground(std::move(read));
    throwIfStopped(token);
    try {
        co_return AuthenticationRecord::Deserialize(data);
    } catch (const AuthenticationRecordFormatException &) {
        co_return std::nullopt;
    }
}

QCoro::Task<> SignInService::SaveRecordAsync(AuthenticationRecord record, std::stop_token token)
{
    throwIfStopped(token);
    // Once started, the replacement runs to its end: a half-done save would leave the
    // sign-in and the file telling different stories.
    auto replace = [path = m_accountFile, data = record.Serialize()] { replaceWhole(path, data); };
    co_await RunInBackground(std::move(replace));
}

SignInAccount SignInService::ToAccount(const AuthenticationRecord &record)
{
    auto present = [](const QString &text) { return text.isEmpty() ? std::nullopt : std::optional<QString>(text); };
    return SignInAccount{present(record.Username), present(record.TenantId)};
}

}
