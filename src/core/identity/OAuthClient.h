#pragma once

#include "core/SecretText.h"
#include "core/identity/AccessToken.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

namespace Tarnwell::Core::Http {
class HttpClient;
}

namespace Tarnwell::Core::Identity {

// Where and as whom the program signs in.
struct OAuthClientOptions {
    // The authority's scheme and host (and port), without a path: https, or http on a
    // loopback host for tests.
    QUrl Authority;
    // The public client (app registration) the program signs in as.
    QString ClientId;
    // The limit on each token request, answer included.
    std::chrono::milliseconds RequestTimeout{std::chrono::seconds(30)};
};

// What the token endpoint handed out.
struct TokenResponse {
    AccessToken Access;
    // Empty when the answer carried none.
    SecretText RefreshToken;
    // Who signed in, from the answer's ID token and client information; empty when the
    // answer did not say.
    QString Username;
    QString TenantId;
    QString HomeAccountId;
};

// A small OAuth 2.0 public client for Entra ID: the authorization-code grant with PKCE
// (S256) and the refresh-token grant, by scope and tenant. It builds the sign-in page's
// address and talks to the token endpoint; the browser and the redirect listener are
// the caller's. Failures are AuthenticationFailedException with a sentence for the user
// (AuthenticationRequiredException when the sign-in service wants the user again),
// or OperationCanceledException. Nothing here writes a log entry, and no code, verifier
// or token ever appears in an error text.
//
// One client serves any number of requests at once from any thread that runs an event
// loop; it must outlive every request in progress (holders keep it in a shared_ptr).
class OAuthClient
{
public:
    // Throws ArgumentException for an authority that is not https (or loopback http), or
    // an empty client id.
    explicit OAuthClient(OAuthClientOptions options);
    ~OAuthClient();
    OAuthClient(const OAuthClient &) = delete;
    OAuthClient &operator=(const OAuthClient &) = delete;

    const QString &ClientId() const noexcept { return m_options.ClientId; }
    // The authority's host, with ":port" when it has one, as an authentication record keeps it.
    QString AuthorityName() const;

    // Whether a tenant id can go into an endpoint's address: a GUID or a domain name.
    static bool IsValidTenant(const QString &tenant);
    // The sign-in service's explanation of an error as the end of a sentence: its first
    // line, short and scrubbed, ending in a stop; the error code when there is no text.
    static QString Explanation(const QString &description, const QString &error);
    // Whether a token from outside may be used: printable base64-like text only, so it
    // can never smuggle a line break or blank into a header or a connection login.
    static bool IsTokenText(std::string_view text);
    // Whether a refresh token may be kept and sent back: the service documents them as
    // opaque, so any visible ASCII text without blanks or control characters.
    static bool IsOpaqueTokenText(std::string_view text);
    // The text with every occurrence of each secret (as it is, and as a form or query
    // would escape it) replaced by "***", whatever surrounds it.
    static QString Masked(QString text, const std::vector<const SecretText *> &secrets);
    // A new random PKCE code verifier (43 characters of base64url).
    static SecretText NewCodeVerifier();
    // The S256 challenge of a verifier: base64url of its SHA-256, without padding.
    static QString ChallengeOf(const SecretText &verifier);
    // A new random state for one sign-in.
    static QString NewState();

    // The sign-in page for the scopes (offline_access, openid and profile are added).
    QUrl AuthorizeUrl(const QString &tenant, const QStringList &scopes, const QString &redirectUri,
                      const QString &state, const QString &challenge) const;

    // Trades the code the browser brought back for tokens.
    QCoro::Task<TokenResponse> RedeemCodeAsync(QString tenant, QStringList scopes, SecretText code, QString redirectUri,
                                               SecretText verifier, std::stop_token token) const;
    // Trades a refresh token for an access token for the scopes in the tenant.
    QCoro::Task<TokenResponse> RefreshAsync(QString tenant, QStringList scopes, SecretText refreshToken,
                                            std::stop_token token) const;

private:
    using Form = std::vector<std::pair<QByteArray, SecretText>>;
    enum class Grant { AuthorizationCode, RefreshToken };

    QUrl Endpoint(const QString &tenant, const QString &name) const;
    QCoro::Task<TokenResponse> RequestTokenAsync(QString tenant, Form form, Grant grant, std::stop_token token) const;

    const OAuthClientOptions m_options;
    const std::shared_ptr<Http::HttpClient> m_http;
};

}
