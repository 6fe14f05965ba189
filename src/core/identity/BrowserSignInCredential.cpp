#include "core/identity/BrowserSignInCredential.h"

#include "core/Errors.h"
#include "core/SecureStoreUnavailableException.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "core/identity/AuthenticationFailedException.h"
#include "core/identity/BackgroundWork.h"
#include "core/identity/IBrowserLauncher.h"
#include "core/identity/LoopbackRedirectListener.h"
#include "core/identity/OAuthClient.h"
#include "core/identity/TokenCache.h"

#include <QUrlQuery>

namespace Tarnwell::Core::Identity {

namespace {

using Diagnostics::DiagnosticLog;

// The tenant of an interactive sign-in that names none: any work or school account.
constexpr auto AnyOrganization = "organizations";

const QString NoSignInText = QStringLiteral("Sign in to Tarnwell first.");
const QString NoSavedTokensText =
    QStringLiteral("Tarnwell has no saved sign-in for this account any more, so it needs you to sign in again.");
const QString TenantNotAllowedText = QStringLiteral("This sign-in may not get tokens for tenant %1.");
const QString CannotOpenBrowserText = QStringLiteral("Tarnwell could not open your browser to sign in.");
const QString WrongStateText = QStringLiteral(
    "The browser's answer did not belong to the sign-in Tarnwell started, so it was refused. Sign in again.");
const QString CancelledInBrowserText = QStringLiteral("The sign-in was cancelled in the browser.");
const QString RefusedSignInText = QStringLiteral("The sign-in service refused the sign-in: %1");
const QString NoCodeText =
    QStringLiteral("The browser came back without a sign-in code, so the sign-in did not finish.");
const QString NoIdentityText = QStringLiteral("The sign-in service's answer did not say who signed in.");
const QString NoRefreshTokenText =
    QStringLiteral("The sign-in service did not hand out a refresh token, so the sign-in cannot be remembered.");
const QString NotKeptText = QStringLiteral("The sign-in could not be kept in the system's secure store.");

void checkScopes(const QStringList &scopes)
{
    if (scopes.isEmpty())
        throw ArgumentException(QStringLiteral("A token request needs at least one scope."), QStringLiteral("context"));
    for (const QString &scope : scopes) {
        const bool blankFree =
            std::none_of(scope.begin(), scope.end(), [](QChar c) { return c.isSpace() || c < u' '; });
        if (scope.isEmpty() || !blankFree)
            throw ArgumentException(QStringLiteral("A scope may not be empty or hold blanks."),
                                    QStringLiteral("context"));
    }
}

QString requestedTenant(const TokenRequestContext &context)
{
    return context.TenantId.value_or(QString()).trimmed();
}

void checkTenant(const QString &tenant)
{
    if (!OAuthClient::IsValidTenant(tenant))
        throw ArgumentException(QStringLiteral("The tenant id \"%1\" is not valid.").arg(tenant.left(80)),
                                QStringLiteral("context"));
}

// Names an account's refresh token in the secure store.
QString accountKey(const OAuthClient &client, const QString &homeAccountId)
{
    return client.AuthorityName() + u'|' + client.ClientId() + u'|' + homeAccountId;
}

// Names an access token in memory.
QString tokenKey(const QString &account, const QString &tenant, QStringList scopes)
{
    scopes.sort();
    return account + u'|' + tenant.toLower() + u'|' + scopes.join(u' ');
}

QCoro::Task<AccessToken> refreshSilently(std::shared_ptr<TokenCache> cache, std::shared_ptr<const OAuthClient> client,
                                         QString account, QString tenant, QStringList scopes, std::stop_token token)
{
    std::optional<SecretText> refreshToken;
    try {
        auto read = [cache, account] { return cache->ReadRefreshToken(account); };
        refreshToken = co_await RunInBackground(std::move(read));
    } catch (const TokenCachePersistenceException &) {
        throw SecureStoreUnavailableException(std::current_exception());
    }
    if (!refreshToken)
        throw AuthenticationRequiredException(NoSavedTokensText);

    TokenResponse response = co_await client->RefreshAsync(tenant, scopes, *refreshToken, token);
    if (!response.RefreshToken.isEmpty() && !(response.RefreshToken == *refreshToken)) {
        // The token in hand is good either way; the old refresh token stays usable for a
        // while, so a failed save only costs a sign-in later.
        try {
            auto write = [cache, account, renewed = response.RefreshToken] {
                cache->WriteRefreshToken(account, renewed);
            };
            co_await RunInBackground(std::move(write));
        } catch (const TokenCachePersistenceException &error) {
            DiagnosticLog::Error(QStringLiteral("SignIn"), QStringLiteral("Keeping the renewed sign-in"), error);
        }
    }
    co_return response.Access;
}

}

struct BrowserSignInCredential::Shared {
    BrowserSignInCredentialOptions options;
    std::shared_ptr<TokenCache> cache;
    mutable QMutex lock;
    std::optional<AuthenticationRecord> record;
};

BrowserSignInCredential::BrowserSignInCredential(BrowserSignInCredentialOptions options)
    : m_shared(std::make_shared<Shared>())
{
    if (!options.Client)
        throw ArgumentException(QStringLiteral("A sign-in client is required."), QStringLiteral("Client"));
    if (!options.Launcher)
        throw ArgumentException(QStringLiteral("A browser launcher is required."), QStringLiteral("Launcher"));
    if (options.TokenCachePersistence.Name.isEmpty())
        throw ArgumentException(QStringLiteral("A token cache name is required."),
                                QStringLiteral("TokenCachePersistence"));
    m_shared->cache = TokenCache::Named(options.TokenCachePersistence.Name);
    m_shared->record = options.Record;
    m_shared->options = std::move(options);
}

BrowserSignInCredential::~BrowserSignInCredential() = default;

std::optional<AuthenticationRecord> BrowserSignInCredential::CurrentRecord() const
{
    QMutexLocker lock(&m_shared->lock);
    return m_shared->record;
}

QCoro::Task<AccessToken> BrowserSignInCredential::GetTokenAsync(TokenRequestContext context, std::stop_token token)
{
    const std::shared_ptr<Shared> shared = m_shared;
    const BrowserSignInCredentialOptions &options = shared->options;
    checkScopes(context.Scopes);
    const QString requested = requestedTenant(context);
    if (!requested.isEmpty())
        checkTenant(requested);

    bool interactiveDone = false;
    if (!CurrentRecord()) {
        if (options.DisableAutomaticAuthentication)
            throw AuthenticationRequiredException(NoSignInText);
        co_await AuthenticateAsync(context, token);
        interactiveDone = true;
    }

    for (;;) {
        const AuthenticationRecord record = *CurrentRecord();
        const QString home = record.TenantId.isEmpty() ? QString::fromLatin1(AnyOrganization) : record.TenantId;
        const QString tenant = requested.isEmpty() ? home : requested;
        if (tenant.compare(home, Qt::CaseInsensitive) != 0 &&
            !options.AdditionallyAllowedTenants.contains(QStringLiteral("*")) &&
            !options.AdditionallyAllowedTenants.contains(tenant, Qt::CaseInsensitive))
            throw AuthenticationFailedException(TenantNotAllowedText.arg(tenant));
        checkTenant(tenant);

        const QString account = accountKey(*options.Client, record.HomeAccountId);
        const std::shared_ptr<TokenCache> cache = shared->cache;
        const std::shared_ptr<const OAuthClient> client = options.Client;
        const QStringList scopes = context.Scopes;
        // A refresh token is spent when used (the service hands out a new one), so the
        // refreshes of one account run one at a time, each with the latest token.
        TokenCache::Refresh refresh = [cache, client, account, tenant, scopes, token] {
            TokenCache::Refresh work = [cache, client, account, tenant, scopes, token] {
                return refreshSilently(cache, client, account, tenant, scopes, token);
            };
            return cache->OneAtATimeAsync(account, std::move(work), token);
        };

        bool needsUser = false;
        try {
            const QString key = tokenKey(account, tenant, scopes);
            co_return co_await cache->GetOrRefreshAsync(key, std::move(refresh), token);
        } catch (const AuthenticationRequiredException &) {
            if (options.DisableAutomaticAuthentication || interactiveDone)
                throw;
            needsUser = true;
        }
        if (needsUser) {
            co_await AuthenticateAsync(context, token);
            interactiveDone = true;
        }
    }
}

QCoro::Task<AuthenticationRecord> BrowserSignInCredential::AuthenticateAsync(TokenRequestContext context,
                                                                             std::stop_token token)
{
    const std::shared_ptr<Shared> shared = m_shared;
    const BrowserSignInCredentialOptions &options = shared->options;
    const std::shared_ptr<const OAuthClient> client = options.Client;
    checkScopes(context.Scopes);
    const QString requested = requestedTenant(context);
    const QString tenant = requested.isEmpty() ? QString::fromLatin1(AnyOrganization) : requested;
    checkTenant(tenant);

    const QString state = OAuthClient::NewState();
    LoopbackRedirectListener listener(state);
    listener.Listen();
    const QString redirectUri = listener.RedirectUri();
    SecretText verifier = OAuthClient::NewCodeVerifier();
    const QUrl signInPage =
        client->AuthorizeUrl(tenant, context.Scopes, redirectUri, state, OAuthClient::ChallengeOf(verifier));

    if (token.stop_requested())
        throw OperationCanceledException(QStringLiteral("The sign-in was cancelled."));
    if (!options.Launcher->Open(signInPage))
        throw AuthenticationFailedException(CannotOpenBrowserText);
    const QUrlQuery redirect = co_await listener.WaitForRedirectAsync(options.BrowserTimeout, token);

    // The state is checked first: an answer to another sign-in says nothing about this one.
    if (redirect.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state)
        throw AuthenticationFailedException(WrongStateText);
    const QString error = redirect.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    if (!error.isEmpty()) {
        if (error == QLatin1String("access_denied"))
            throw AuthenticationFailedException(CancelledInBrowserText);
        const QString description =
            redirect.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded).replace(u'+', u' ');
        const SecretText strayCode =
            SecretText::fromQString(redirect.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded));
        const std::vector<const SecretText *> secrets{&verifier, &strayCode};
        throw AuthenticationFailedException(RefusedSignInText.arg(OAuthClient::Explanation(
            OAuthClient::Masked(description, secrets), OAuthClient::Masked(error, secrets))));
    }
    const QString code = redirect.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        throw AuthenticationFailedException(NoCodeText);

    SecretText secretCode = SecretText::fromQString(code);
    TokenResponse response = co_await client->RedeemCodeAsync(tenant, context.Scopes, std::move(secretCode),
                                                              redirectUri, std::move(verifier), token);
    if (response.HomeAccountId.isEmpty())
        throw AuthenticationFailedException(NoIdentityText);
    if (response.RefreshToken.isEmpty())
        throw AuthenticationFailedException(NoRefreshTokenText);

    AuthenticationRecord record;
    record.Username = response.Username;
    record.Authority = client->AuthorityName();
    record.HomeAccountId = response.HomeAccountId;
    record.TenantId = response.TenantId;
    record.ClientId = client->ClientId();

    const std::shared_ptr<TokenCache> cache = shared->cache;
    const QString account = accountKey(*client, record.HomeAccountId);
    try {
        auto write = [cache, account, refreshToken = response.RefreshToken] {
            cache->WriteRefreshToken(account, refreshToken);
        };
        co_await RunInBackground(std::move(write));
    } catch (const TokenCachePersistenceException &) {
        throw AuthenticationFailedException(NotKeptText, std::current_exception());
    }
    const QString home = record.TenantId.isEmpty() ? QString::fromLatin1(AnyOrganization) : record.TenantId;
    cache->KeepAccessToken(tokenKey(account, requested.isEmpty() ? home : requested, context.Scopes), response.Access);
    {
        QMutexLocker lock(&shared->lock);
        shared->record = record;
    }
    co_return record;
}

}
