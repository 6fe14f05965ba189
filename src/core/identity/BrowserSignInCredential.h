#pragma once

#include "core/identity/AuthenticationRecord.h"
#include "core/identity/TokenCredential.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace Tarnwell::Core::Identity {

class IBrowserLauncher;
class OAuthClient;
class TokenCache;

// Where the browser sign-in keeps its tokens: the OS secure store, under a cache name.
// There is no unprotected fallback.
struct TokenCachePersistenceOptions {
    QString Name;
};

struct BrowserSignInCredentialOptions {
    // The account to get tokens for without the browser; none before the first sign-in.
    std::optional<AuthenticationRecord> Record;
    // When on, a token request that needs the user fails instead of opening the browser.
    bool DisableAutomaticAuthentication = false;
    TokenCachePersistenceOptions TokenCachePersistence;
    // Tenants other than the account's own that tokens may be asked for; "*" allows any.
    QStringList AdditionallyAllowedTenants;

    // Where and as whom to sign in.
    std::shared_ptr<const OAuthClient> Client;
    // How the sign-in page reaches the user.
    std::shared_ptr<IBrowserLauncher> Launcher;
    // How long the interactive sign-in waits for the browser to come back.
    std::chrono::milliseconds BrowserTimeout{std::chrono::minutes(5)};
};

// The browser sign-in: once interactively in the system browser (authorization code
// with PKCE, a loopback redirect and a state check), then silently with the refresh
// token kept in the OS secure store, and the access tokens kept in memory by account,
// tenant and scopes (see TokenCache).
//
// Failures: AuthenticationFailedException (a sentence for the user), with
// AuthenticationRequiredException when the user has to sign in again and the
// credential may not open the browser; SecureStoreUnavailableException when a silent
// request cannot read the secure store; OperationCanceledException when stopped. An
// interactive sign-in whose tokens cannot be kept fails with an
// AuthenticationFailedException whose inner exception is a TokenCachePersistenceException.
//
// GetTokenAsync may be called from many threads at once; AuthenticateAsync runs on a
// thread with an event loop (the browser's answer arrives there).
class BrowserSignInCredential final : public TokenCredential
{
public:
    // Throws ArgumentException without a client, a launcher or a cache name.
    explicit BrowserSignInCredential(BrowserSignInCredentialOptions options);
    ~BrowserSignInCredential() override;

    QCoro::Task<AccessToken> GetTokenAsync(TokenRequestContext context, std::stop_token token) override;
    // Signs in interactively for the context's scopes (and tenant, when it has one) and
    // keeps the tokens; from then on this credential gets tokens as the new account.
    QCoro::Task<AuthenticationRecord> AuthenticateAsync(TokenRequestContext context, std::stop_token token);

private:
    struct Shared;

    std::optional<AuthenticationRecord> CurrentRecord() const;

    const std::shared_ptr<Shared> m_shared;
};

}
