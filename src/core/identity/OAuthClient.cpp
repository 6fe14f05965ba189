#include "core/identity/OAuthClient.h"

#include "core/Errors.h"
#include "core/diagnostics/SecretScrubber.h"
#include "core/http/HttpClient.h"
#include "core/identity/AuthenticationFailedException.h"
#include "core/identity/ZeroingJsonStorage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>

#include <boost/json/object.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/value.hpp>

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <optional>

namespace Tarnwell::Core::Identity {

namespace {

using Diagnostics::SecretScrubber;

// Scopes every sign-in adds: a refresh token, and the ID token that says who signed in.
constexpr auto SignInScopes = "offline_access openid profile";
constexpr auto RefreshScopes = "offline_access";
// The longest lifetime an access token may claim; anything longer is a bad answer.
constexpr qint64 LongestLifetimeSeconds = 2 * 24 * 3600;
// The lifetime of an access token whose answer gave none (the standard only recommends
// it): short, so the token is soon asked for again rather than trusted too long.
constexpr qint64 MissingLifetimeSeconds = 5 * 60;
// How much of the sign-in service's own explanation goes into a sentence.
constexpr qsizetype LongestExplanation = 300;

const QString UnreadableText = QStringLiteral("The sign-in service sent an answer Tarnwell cannot read (HTTP %1).");
const QString RefusedText = QStringLiteral("The sign-in service refused the request: %1");
const QString ExpiredText =
    QStringLiteral("Your sign-in has expired or was withdrawn, so Tarnwell needs you to sign in again.");
const QString TimeoutText =
    QStringLiteral("The sign-in service did not answer in time. Check your network connection and try again.");
const QString UnreachableText =
    QStringLiteral("The sign-in service could not be reached. Check your network connection and try again.");

// Errors with which the sign-in service says the user has to sign in again.
constexpr std::array SignInAgainErrors{"invalid_grant", "interaction_required", "consent_required", "login_required"};

QByteArray randomBase64Url(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(raw.data()), bytes) != 1)
        throw InvalidOperationException(QStringLiteral("The system could not supply random numbers for the sign-in."));
    QByteArray encoded = raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    secureZero(raw.data(), std::size_t(raw.size()));
    return encoded;
}

bool isLoopbackHost(const QString &host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

void appendField(QByteArray &body, QByteArrayView name, std::string_view value)
{
    if (!body.isEmpty())
        body.append('&');
    body.append(name);
    body.append('=');
    // Unreserved characters stay, everything else (a "+" included) is escaped.
    for (const char c : value) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            body.append(c);
        } else {
            static constexpr char Hex[] = "0123456789ABCDEF";
            body.append('%');
            body.append(Hex[(unsigned char)c >> 4]);
            body.append(Hex[(unsigned char)c & 0xF]);
        }
    }
}

QString queryOf(const std::vector<std::pair<QByteArray, QString>> &fields)
{
    QByteArray text;
    for (const auto &[name, value] : fields) {
        const QByteArray utf8 = value.toUtf8();
        appendField(text, name, std::string_view(utf8.constData(), std::size_t(utf8.size())));
    }
    return QString::fromLatin1(text);
}

SecretText secretOf(const QString &text)
{
    return SecretText::fromQString(text);
}

std::optional<boost::json::object> parseObject(const QByteArray &body)
{
    boost::json::parser parser(ZeroingJsonStorage());
    parser.reset(ZeroingJsonStorage());
    boost::system::error_code error;
    parser.write(body.constData(), std::size_t(body.size()), error);
    if (error)
        return std::nullopt;
    boost::json::value document = parser.release();
    if (!document.is_object())
        return std::nullopt;
    return std::move(document.get_object());
}

std::optional<std::string_view> stringMember(const boost::json::object &object, std::string_view key)
{
    const boost::json::value *found = object.if_contains(key);
    if (!found || !found->is_string())
        return std::nullopt;
    return std::string_view(found->get_string());
}

QString textMember(const boost::json::object &object, std::string_view key)
{
    const std::optional<std::string_view> found = stringMember(object, key);
    return found ? QString::fromUtf8(found->data(), qsizetype(found->size())) : QString();
}

std::optional<qint64> secondsMember(const boost::json::object &object, std::string_view key)
{
    const boost::json::value *found = object.if_contains(key);
    if (!found)
        return std::nullopt;
    if (found->is_int64())
        return found->get_int64();
    if (found->is_uint64() && found->get_uint64() <= std::uint64_t(LongestLifetimeSeconds))
        return qint64(found->get_uint64());
    if (found->is_string()) {
        bool ok = false;
        const qint64 seconds =
            QString::fromUtf8(found->get_string().data(), qsizetype(found->get_string().size())).toLongLong(&ok);
        if (ok)
            return seconds;
    }
    return std::nullopt;
}

// The claims of a JSON web token or the client information: base64url JSON.
std::optional<boost::json::object> decodedObject(QByteArrayView base64Url)
{
    auto decoded = QByteArray::fromBase64Encoding(base64Url.toByteArray(), QByteArray::Base64UrlEncoding |
                                                                               QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    std::optional<boost::json::object> object = parseObject(*decoded);
    secureZero(decoded.decoded.data(), std::size_t(decoded.decoded.size()));
    return object;
}

// Who signed in. The ID token came straight from the token endpoint over the channel
// the client chose, so its claims are read without checking a signature.
void readIdentity(const boost::json::object &answer, TokenResponse &response)
{
    if (const std::optional<std::string_view> idToken = stringMember(answer, "id_token")) {
        const QByteArrayView token(idToken->data(), qsizetype(idToken->size()));
        const qsizetype first = token.indexOf('.');
        const qsizetype second = first < 0 ? -1 : token.indexOf('.', first + 1);
        if (second > first)
            if (const auto claims = decodedObject(token.sliced(first + 1, second - first - 1))) {
                for (const char *name : {"preferred_username", "upn", "email"}) {
                    response.Username = textMember(*claims, name);
                    if (!response.Username.isEmpty())
                        break;
                }
                response.TenantId = textMember(*claims, "tid");
                const QString objectId = textMember(*claims, "oid");
                if (!objectId.isEmpty() && !response.TenantId.isEmpty())
                    response.HomeAccountId = objectId + u'.' + response.TenantId;
            }
    }
    // The client information names the account in its home tenant, which the ID token
    // of a guest sign-in does not.
    if (const std::optional<std::string_view> clientInfo = stringMember(answer, "client_info"))
        if (const auto info = decodedObject(QByteArrayView(clientInfo->data(), qsizetype(clientInfo->size())))) {
            const QString user = textMember(*info, "uid");
            const QString home = textMember(*info, "utid");
            if (!user.isEmpty() && !home.isEmpty())
                response.HomeAccountId = user + u'.' + home;
        }
}

// The service's explanation, with the secrets of the request masked before it is cut
// or scrubbed, so no fragment of one survives.
QString explanation(const boost::json::object &answer, const std::vector<const SecretText *> &secrets)
{
    return OAuthClient::Explanation(OAuthClient::Masked(textMember(answer, "error_description"), secrets),
                                    OAuthClient::Masked(textMember(answer, "error"), secrets));
}

QString percentEncoded(std::string_view value)
{
    QByteArray encoded;
    appendField(encoded, {}, value);
    return QString::fromLatin1(encoded.sliced(1));
}

}

OAuthClient::OAuthClient(OAuthClientOptions options)
    : m_options(std::move(options))
    , m_http(std::make_shared<Http::HttpClient>(m_options.RequestTimeout))
{
    const QUrl &authority = m_options.Authority;
    const bool https = authority.scheme() == QLatin1String("https");
    const bool loopback = authority.scheme() == QLatin1String("http") && isLoopbackHost(authority.host());
    const bool bare = authority.isValid() && !authority.host().isEmpty() && authority.userInfo().isEmpty() &&
                      !authority.hasQuery() && !authority.hasFragment() &&
                      (authority.path().isEmpty() || authority.path() == QLatin1String("/"));
    if (!bare || !(https || loopback))
        throw ArgumentException(QStringLiteral("The sign-in authority must be an https address without a path."),
                                QStringLiteral("Authority"));
    static const QRegularExpression clientIdForm(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    if (!clientIdForm.match(m_options.ClientId).hasMatch())
        throw ArgumentException(QStringLiteral("The sign-in client id is not valid."), QStringLiteral("ClientId"));
}

OAuthClient::~OAuthClient() = default;

QString OAuthClient::AuthorityName() const
{
    const int port = m_options.Authority.port();
    return m_options.Authority.host() + (port < 0 ? QString() : u':' + QString::number(port));
}

bool OAuthClient::IsValidTenant(const QString &tenant)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9.-]{0,252}$"));
    return form.match(tenant).hasMatch();
}

bool OAuthClient::IsTokenText(std::string_view text)
{
    if (text.empty() || text.size() > 64 * 1024)
        return false;
    for (const char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!plain && c != '-' && c != '_' && c != '.' && c != '~' && c != '+' && c != '/' && c != '=')
            return false;
    }
    return true;
}

bool OAuthClient::IsOpaqueTokenText(std::string_view text)
{
    if (text.empty() || text.size() > 64 * 1024)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

QString OAuthClient::Masked(QString text, const std::vector<const SecretText *> &secrets)
{
    for (const SecretText *secret : secrets) {
        if (!secret || secret->isEmpty())
            continue;
        const std::string_view value = secret->reveal();
        text.replace(secret->revealQString(), QStringLiteral("***"));
        // A service that echoes the request body echoes it escaped.
        const QString escaped = percentEncoded(value);
        text.replace(escaped, QStringLiteral("***"), Qt::CaseInsensitive);
    }
    return text;
}

QString OAuthClient::Explanation(const QString &description, const QString &error)
{
    QString text = description.trimmed().isEmpty() ? error : description;
    text = text.section(QRegularExpression(QStringLiteral("[\\r\\n]")), 0, 0).simplified();
    if (text.size() > LongestExplanation)
        text = text.left(LongestExplanation).trimmed() + QStringLiteral("...");
    text = SecretScrubber::Scrub(text);
    if (text.isEmpty())
        text = QStringLiteral("no reason was given");
    if (!text.endsWith(u'.') && !text.endsWith(u'!') && !text.endsWith(u'?'))
        text += u'.';
    return text;
}

SecretText OAuthClient::NewCodeVerifier()
{
    QByteArray verifier = randomBase64Url(32);
    SecretText secret(std::string_view(verifier.constData(), std::size_t(verifier.size())));
    secureZero(verifier.data(), std::size_t(verifier.size()));
    return secret;
}

QString OAuthClient::ChallengeOf(const SecretText &verifier)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(verifier.reveal().data(), qsizetype(verifier.size())), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString OAuthClient::NewState()
{
    return QString::fromLatin1(randomBase64Url(24));
}

QUrl OAuthClient::Endpoint(const QString &tenant, const QString &name) const
{
    if (!IsValidTenant(tenant))
        throw ArgumentException(QStringLiteral("The tenant id \"%1\" is not valid.").arg(tenant.left(80)),
                                QStringLiteral("tenant"));
    QUrl url = m_options.Authority;
    url.setPath(u'/' + tenant + QStringLiteral("/oauth2/v2.0/") + name);
    return url;
}

QUrl OAuthClient::AuthorizeUrl(const QString &tenant, const QStringList &scopes, const QString &redirectUri,
                               const QString &state, const QString &challenge) const
{
    QUrl url = Endpoint(tenant, QStringLiteral("authorize"));
    url.setQuery(queryOf({
                     {"client_id", m_options.ClientId},
                     {"response_type", QStringLiteral("code")},
                     {"redirect_uri", redirectUri},
                     {"response_mode", QStringLiteral("query")},
                     {"scope", scopes.join(u' ') + u' ' + QLatin1String(SignInScopes)},
                     {"state", state},
                     {"code_challenge", challenge},
                     {"code_challenge_method", QStringLiteral("S256")},
                     {"prompt", QStringLiteral("select_account")},
                     {"client_info", QStringLiteral("1")},
                 }),
                 QUrl::StrictMode);
    return url;
}

QCoro::Task<TokenResponse> OAuthClient::RedeemCodeAsync(QString tenant, QStringList scopes, SecretText code,
                                                        QString redirectUri, SecretText verifier,
                                                        std::stop_token token) const
{
    Form form;
    form.emplace_back("client_id", secretOf(m_options.ClientId));
    form.emplace_back("grant_type", secretOf(QStringLiteral("authorization_code")));
    form.emplace_back("code", std::move(code));
    form.emplace_back("redirect_uri", secretOf(redirectUri));
    form.emplace_back("code_verifier", std::move(verifier));
    form.emplace_back("scope", secretOf(scopes.join(u' ') + u' ' + QLatin1String(SignInScopes)));
    form.emplace_back("client_info", secretOf(QStringLiteral("1")));
    co_return co_await RequestTokenAsync(std::move(tenant), std::move(form), Grant::AuthorizationCode,
                                         std::move(token));
}

QCoro::Task<TokenResponse> OAuthClient::RefreshAsync(QString tenant, QStringList scopes, SecretText refreshToken,
                                                     std::stop_token token) const
{
    Form form;
    form.emplace_back("client_id", secretOf(m_options.ClientId));
    form.emplace_back("grant_type", secretOf(QStringLiteral("refresh_token")));
    form.emplace_back("refresh_token", std::move(refreshToken));
    form.emplace_back("scope", secretOf(scopes.join(u' ') + u' ' + QLatin1String(RefreshScopes)));
    form.emplace_back("client_info", secretOf(QStringLiteral("1")));
    co_return co_await RequestTokenAsync(std::move(tenant), std::move(form), Grant::RefreshToken, std::move(token));
}

QCoro::Task<TokenResponse> OAuthClient::RequestTokenAsync(QString tenant, Form form, Grant grant,
                                                          std::stop_token token) const
{
    // Everything from the client is taken before the first suspension.
    const std::shared_ptr<Http::HttpClient> http = m_http;
    Http::HttpRequest request;
    request.Method = "POST";
    request.Url = Endpoint(tenant, QStringLiteral("token"));
    request.SetHeader("Content-Type", "application/x-www-form-urlencoded");
    request.SetHeader("Accept", "application/json");
    QByteArray body;
    for (const auto &[name, value] : form)
        appendField(body, name, value.reveal());
    request.Body = body;

    Http::HttpResponse response;
    try {
        response = co_await http->SendAsync(std::move(request), token);
    } catch (const TimeoutException &) {
        secureZero(body.data(), std::size_t(body.size()));
        throw AuthenticationFailedException(TimeoutText, std::current_exception());
    } catch (const Http::HttpRequestException &) {
        secureZero(body.data(), std::size_t(body.size()));
        throw AuthenticationFailedException(UnreachableText, std::current_exception());
    } catch (...) {
        secureZero(body.data(), std::size_t(body.size()));
        throw;
    }
    secureZero(body.data(), std::size_t(body.size()));

    // The service may echo what it was sent; none of it may reach a sentence.
    std::vector<const SecretText *> secrets;
    for (const auto &[name, value] : form)
        if (name == "code" || name == "code_verifier" || name == "refresh_token")
            secrets.push_back(&value);

    const std::optional<boost::json::object> answer = parseObject(response.Body);
    secureZero(response.Body.data(), std::size_t(response.Body.size()));
    const QString unreadable = UnreadableText.arg(response.StatusCode);
    if (!answer)
        throw AuthenticationFailedException(unreadable);

    if (!response.IsSuccessStatusCode()) {
        const QString error = textMember(*answer, "error");
        if (error.isEmpty())
            throw AuthenticationFailedException(unreadable);
        if (grant == Grant::RefreshToken)
            for (const char *again : SignInAgainErrors)
                if (error == QLatin1String(again))
                    throw AuthenticationRequiredException(ExpiredText);
        throw AuthenticationFailedException(RefusedText.arg(explanation(*answer, secrets)));
    }

    TokenResponse result;
    const std::optional<std::string_view> accessToken = stringMember(*answer, "access_token");
    const boost::json::value *givenLifetime = answer->if_contains("expires_in");
    const std::optional<qint64> lifetime = givenLifetime && !givenLifetime->is_null()
                                               ? secondsMember(*answer, "expires_in")
                                               : std::optional<qint64>(MissingLifetimeSeconds);
    const QString tokenType = textMember(*answer, "token_type");
    if (!accessToken || !OAuthClient::IsTokenText(*accessToken) || !lifetime || *lifetime <= 0 ||
        *lifetime > LongestLifetimeSeconds ||
        (!tokenType.isEmpty() && tokenType.compare(QLatin1String("Bearer"), Qt::CaseInsensitive) != 0))
        throw AuthenticationFailedException(unreadable);
    result.Access.Token = SecretText(*accessToken);
    result.Access.ExpiresOn = QDateTime::currentDateTimeUtc().addSecs(*lifetime);

    if (const std::optional<std::string_view> refreshToken = stringMember(*answer, "refresh_token")) {
        if (!OAuthClient::IsOpaqueTokenText(*refreshToken))
            throw AuthenticationFailedException(unreadable);
        result.RefreshToken = SecretText(*refreshToken);
    }
    readIdentity(*answer, result);
    co_return result;
}

}
