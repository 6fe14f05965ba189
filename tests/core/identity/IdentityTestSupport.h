#pragma once

// Shared pieces of the sign-in tests: spinning the test thread's events, a fake Entra
// authority on the loopback HTTP server, a scripted browser that plays the user, and a
// fake `az` program on PATH.

#include "core/Errors.h"
#include "core/identity/AccessToken.h"
#include "core/identity/IBrowserLauncher.h"
#include "core/identity/TokenRequestContext.h"
#include "support/TaskOutcome.h"
#include "support/http/HttpTestServer.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace Tarnwell::Testing::Identity {

// ---- Awaiting tasks -------------------------------------------------------------------

using Testing::Outcome;
using Testing::settle;

// Runs the test thread's events for a while (to let late replies and timers happen).
inline void spin(std::chrono::milliseconds time)
{
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

inline Core::Identity::TokenRequestContext contextFor(const QString &scope, std::optional<QString> tenant = std::nullopt)
{
    return Core::Identity::TokenRequestContext{{scope}, std::move(tenant), std::nullopt};
}

// The token handed out, or the error the request ended with.
inline QString tokenText(const Outcome<Core::Identity::AccessToken> &outcome)
{
    return outcome.value ? outcome.value->Token.revealQString() : outcome.errorText();
}

// JSON written with single quotes, which become double quotes.
inline QByteArray quoted(QByteArray text)
{
    return text.replace('\'', '"');
}

inline QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

inline QByteArray randomHex(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    for (char &c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    return raw.toHex();
}

inline QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// ---- The fake authority ---------------------------------------------------------------

// An Entra-like authority at http://127.0.0.1:<port>: "/<tenant>/oauth2/v2.0/authorize"
// redirects the browser back with a code (or with what the test asks for), and
// "/<tenant>/oauth2/v2.0/token" checks the client id, the grant type, the PKCE verifier
// against the challenge, the redirect address and the refresh tokens it handed out, then
// answers with tokens and an unsigned ID token that names the person. Handlers run on
// the server's thread; everything they share is behind one lock.
class FakeAuthority
{
public:
    static constexpr const char *ClientId = "11111111-2222-3333-4444-555555555555";

    struct Person {
        QString userName = QStringLiteral("ada@contoso.example");
        QString tenantId = QStringLiteral("72f988bf-86f1-41af-91ab-2d7cd011db47");
        QString objectId = QStringLiteral("0c4b6a6e-1111-4c3f-9d6b-8c9f2ad3b001");
        // Without it, only the client information names the tenant.
        bool tenantInIdToken = true;
    };

    enum class Redirect { Code, WrongState, Error, AccessDenied, NoCode };

    // One token the authority handed out, with what it was for.
    struct Issued {
        QString tenantPath;
        QString scope;
    };

    FakeAuthority()
    {
        for (const QString &tenant :
             {QStringLiteral("organizations"), Person().tenantId, QStringLiteral("fabrikam.example")})
            addTenant(tenant);
    }

    HttpTestServer server;

    QUrl authority() const
    {
        QUrl url = server.url(QStringLiteral("/"));
        url.setPath(QString());
        return url;
    }

    void addTenant(const QString &tenant)
    {
        const QByteArray base = "/" + tenant.toUtf8() + "/oauth2/v2.0/";
        const std::shared_ptr<State> state = m_state;
        server.on("GET", base + "authorize",
                  [state, tenant](const HttpTestRequest &request) { return authorize(*state, tenant, request); });
        server.on("POST", base + "token",
                  [state, tenant](const HttpTestRequest &request) { return token(*state, tenant, request); });
    }

    void setPerson(const Person &person)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->person = person;
    }
    void setRedirect(Redirect redirect)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->redirect = redirect;
    }
    // Every refresh token handed out so far stops working.
    void revokeRefreshTokens()
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->liveRefreshTokens.clear();
    }
    // A refresh token works once: using it spends it (the new one replaces it).
    void setStrictRotation(bool strict)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->strictRotation = strict;
    }
    // Refresh tokens as opaque as the service documents them: "*", "!" and "$" in them.
    void setOpaqueRefreshTokens(bool opaque)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->opaqueRefreshTokens = opaque;
    }
    // Refresh requests refused because their token was already spent or unknown.
    int refusedRefreshes() const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->refusedRefreshes;
    }
    // How long the token endpoint waits before it answers.
    void setTokenDelay(std::chrono::milliseconds delay)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->tokenDelay = delay;
    }

    // Everything secret that crossed the wire: codes, verifiers, access, refresh and ID tokens.
    QList<QByteArray> secrets() const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->secrets;
    }
    // In the order they were handed out.
    QList<QByteArray> accessTokens() const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->accessTokens;
    }
    std::optional<Issued> issued(const QByteArray &accessToken) const
    {
        QMutexLocker lock(&m_state->mutex);
        const auto found = m_state->issued.find(accessToken);
        return found == m_state->issued.end() ? std::nullopt : std::optional<Issued>(found->second);
    }
    QList<QByteArray> refreshTokens() const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->refreshTokens;
    }
    // Token requests by grant type ("authorization_code", "refresh_token").
    int tokenRequests(const QString &grant) const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->grants.value(grant);
    }
    int authorizeRequests() const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->authorizeQueries.size();
    }
    QUrlQuery lastAuthorizeQuery() const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->authorizeQueries.isEmpty() ? QUrlQuery() : m_state->authorizeQueries.constLast();
    }
    // What the authority found wrong in the requests it received; empty when all was right.
    QStringList problems() const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->problems;
    }

private:
    struct Pending {
        QString challenge;
        QString redirectUri;
        bool used = false;
    };

    struct State {
        QMutex mutex;
        Person person;
        Redirect redirect = Redirect::Code;
        std::chrono::milliseconds tokenDelay{0};
        bool strictRotation = false;
        bool opaqueRefreshTokens = false;
        int refusedRefreshes = 0;
        std::map<QString, Pending> codes;
        std::set<QByteArray> liveRefreshTokens;
        QList<QByteArray> refreshTokens;
        QList<QByteArray> accessTokens;
        std::map<QByteArray, Issued> issued;
        QList<QByteArray> secrets;
        QHash<QString, int> grants;
        QList<QUrlQuery> authorizeQueries;
        QStringList problems;
        int counter = 0;
    };

    static QString value(const QUrlQuery &query, const QString &name)
    {
        return query.queryItemValue(name, QUrl::FullyDecoded);
    }

    static HttpTestResponse authorize(State &state, const QString &tenant, const HttpTestRequest &request)
    {
        QMutexLocker lock(&state.mutex);
        const QUrlQuery query(QString::fromUtf8(request.query()));
        state.authorizeQueries.append(query);
        const QString redirectUri = value(query, QStringLiteral("redirect_uri"));
        if (value(query, QStringLiteral("client_id")) != QLatin1String(ClientId))
            state.problems << QStringLiteral("authorize: wrong client id");
        if (value(query, QStringLiteral("response_type")) != QLatin1String("code"))
            state.problems << QStringLiteral("authorize: response type is not code");
        if (value(query, QStringLiteral("code_challenge_method")) != QLatin1String("S256"))
            state.problems << QStringLiteral("authorize: challenge method is not S256");
        if (value(query, QStringLiteral("code_challenge")).size() != 43)
            state.problems << QStringLiteral("authorize: no S256 challenge");
        if (value(query, QStringLiteral("state")).size() < 16)
            state.problems << QStringLiteral("authorize: no state");
        if (!QUrl(redirectUri).isValid() || !redirectUri.startsWith(QLatin1String("http://localhost:")))
            state.problems << QStringLiteral("authorize: redirect is not http://localhost:<port>");
        Q_UNUSED(tenant);

        const QString code = QStringLiteral("code-") + QString::fromLatin1(randomHex(16));
        state.codes[code] = Pending{value(query, QStringLiteral("code_challenge")), redirectUri};
        state.secrets << code.toUtf8();

        const QByteArray returnedState = QUrl::toPercentEncoding(value(query, QStringLiteral("state")));
        const QByteArray encodedCode = QUrl::toPercentEncoding(code);
        QByteArray back;
        switch (state.redirect) {
        case Redirect::Code:
            back = "code=" + encodedCode + "&state=" + returnedState;
            break;
        case Redirect::WrongState:
            back = "code=" + encodedCode + "&state=forged-state-0123456789";
            break;
        case Redirect::Error:
            back = "error=server_error&error_description=" +
                   QUrl::toPercentEncoding(
                       QStringLiteral("AADSTS50000: There was an error issuing a token.\r\nTrace ID: abc")) +
                   "&state=" + returnedState;
            break;
        case Redirect::AccessDenied:
            back = "error=access_denied&error_description=The+user+cancelled&state=" + returnedState;
            break;
        case Redirect::NoCode:
            back = "state=" + returnedState;
            break;
        }
        return HttpTestResponse::redirect(302, redirectUri.toUtf8() + '?' + back);
    }

    static HttpTestResponse oauthError(int status, const char *error, const char *description)
    {
        return HttpTestResponse::json(status, QByteArray(R"({"error":")") + error + R"(","error_description":")" +
                                                  description + R"(","error_codes":[70000]})");
    }

    static HttpTestResponse token(State &state, const QString &tenant, const HttpTestRequest &request)
    {
        QMutexLocker lock(&state.mutex);
        const std::chrono::milliseconds delay = state.tokenDelay;
        const QUrlQuery form(QString::fromLatin1(request.body));
        const QString grant = value(form, QStringLiteral("grant_type"));
        state.grants[grant] += 1;
        if (request.header("Content-Type") != QByteArray("application/x-www-form-urlencoded"))
            state.problems << QStringLiteral("token: not a form");
        if (value(form, QStringLiteral("client_id")) != QLatin1String(ClientId))
            return oauthError(400, "invalid_client", "AADSTS700016: Unknown client.");
        const QString scope = value(form, QStringLiteral("scope"));
        if (!scope.split(u' ').contains(QStringLiteral("offline_access")))
            state.problems << QStringLiteral("token: no offline_access scope");

        if (grant == QLatin1String("authorization_code")) {
            const QString code = value(form, QStringLiteral("code"));
            const QString verifier = value(form, QStringLiteral("code_verifier"));
            state.secrets << verifier.toUtf8();
            const auto pending = state.codes.find(code);
            if (pending == state.codes.end() || pending->second.used)
                return oauthError(400, "invalid_grant", "AADSTS70000: The code is not valid.");
            pending->second.used = true;
            const QString challenge =
                QString::fromLatin1(base64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)));
            if (verifier.size() < 43 || challenge != pending->second.challenge)
                return oauthError(400, "invalid_grant", "AADSTS501481: The code verifier does not match.");
            if (value(form, QStringLiteral("redirect_uri")) != pending->second.redirectUri)
                return oauthError(400, "invalid_grant", "AADSTS50011: The redirect address does not match.");
            return issue(state, tenant, scope, true).withDelay(delay);
        }
        if (grant == QLatin1String("refresh_token")) {
            const QByteArray refreshToken = value(form, QStringLiteral("refresh_token")).toUtf8();
            if (!state.liveRefreshTokens.count(refreshToken)) {
                ++state.refusedRefreshes;
                return oauthError(400, "invalid_grant", "AADSTS70008: The refresh token has expired.").withDelay(delay);
            }
            if (state.strictRotation)
                state.liveRefreshTokens.erase(refreshToken);
            return issue(state, tenant, scope, false).withDelay(delay);
        }
        return oauthError(400, "unsupported_grant_type", "AADSTS70003: The grant type is not supported.");
    }

    static HttpTestResponse issue(State &state, const QString &tenant, const QString &scope, bool withIdentity)
    {
        const int number = ++state.counter;
        const QByteArray accessToken = "at" + QByteArray::number(number) + "-" + randomHex(16);
        const QByteArray refreshToken = (state.opaqueRefreshTokens ? "M.C5_BAY.-CZ*!$" : "rt") +
                                        QByteArray::number(number) + "-" + randomHex(16);
        state.accessTokens << accessToken;
        state.issued[accessToken] = Issued{tenant, scope};
        state.liveRefreshTokens.insert(refreshToken);
        state.refreshTokens << refreshToken;
        state.secrets << accessToken << refreshToken;

        QByteArray body = R"({"token_type":"Bearer","scope":")" + scope.toUtf8() +
                          R"(","expires_in":3599,"ext_expires_in":3599,"access_token":")" + accessToken +
                          R"(","refresh_token":")" + refreshToken + "\"";
        if (withIdentity) {
            const Person &person = state.person;
            QByteArray claims = R"({"aud":")" + QByteArray(ClientId) + R"(","preferred_username":")" +
                                person.userName.toUtf8() + R"(","oid":")" + person.objectId.toUtf8() + "\"";
            if (person.tenantInIdToken)
                claims += R"(,"tid":")" + person.tenantId.toUtf8() + "\"";
            claims += "}";
            const QByteArray idToken = base64Url(R"({"alg":"none","typ":"JWT"})") + "." + base64Url(claims) + ".";
            const QByteArray clientInfo = base64Url(R"({"uid":")" + person.objectId.toUtf8() + R"(","utid":")" +
                                                    person.tenantId.toUtf8() + "\"}");
            state.secrets << idToken;
            body += R"(,"id_token":")" + idToken + R"(","client_info":")" + clientInfo + "\"";
        }
        body += "}";
        return HttpTestResponse::json(200, body);
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// ---- The scripted browser -------------------------------------------------------------

// Plays the user's browser: opens the sign-in page, and follows the authority's redirect
// back to the program's listener (or does what the test asks instead). Lives on the test
// thread.
class ScriptedLauncher final : public Core::Identity::IBrowserLauncher
{
public:
    enum class Behaviour {
        Follow,     // open the page and come back as the authority says
        ProbeFirst, // ask the listener for another path first, then come back
        Ignore,     // open the page and never come back
        Fail,       // no browser could be started
    };

    Behaviour behaviour = Behaviour::Follow;
    QList<QUrl> opened;
    // What the listener answered the browser, once it did.
    int pageStatus = 0;
    QByteArray page;
    int probeStatus = 0;
    // What the listener answered a stray request to "/" that carried no sign-in answer.
    int strayStatus = 0;

    bool Open(const QUrl &address) override
    {
        opened << address;
        if (behaviour == Behaviour::Fail)
            return false;
        QNetworkReply *reply = get(address);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            reply->deleteLater();
            if (behaviour == Behaviour::Ignore)
                return;
            const QUrl back = QUrl::fromEncoded(reply->rawHeader("Location"));
            if (behaviour == Behaviour::ProbeFirst) {
                QUrl probe = back;
                probe.setPath(QStringLiteral("/favicon.ico"));
                probe.setQuery(QString());
                QNetworkReply *probing = get(probe);
                QObject::connect(probing, &QNetworkReply::finished, probing, [this, probing, back] {
                    probing->deleteLater();
                    probeStatus = probing->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                    QUrl stray = back;
                    stray.setQuery(QStringLiteral("from=another-program"));
                    QNetworkReply *straying = get(stray);
                    QObject::connect(straying, &QNetworkReply::finished, straying, [this, straying, back] {
                        straying->deleteLater();
                        strayStatus = straying->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                        comeBack(back);
                    });
                });
                return;
            }
            comeBack(back);
        });
        return true;
    }

    // Waits until the listener answered the browser, or the time is up.
    bool waitForPage(std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        const QDeadlineTimer deadline(limit);
        while (pageStatus == 0 && !deadline.hasExpired())
            spin(std::chrono::milliseconds(10));
        return pageStatus != 0;
    }

private:
    QNetworkReply *get(const QUrl &address)
    {
        QNetworkRequest request(address);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        return m_network.get(request);
    }

    void comeBack(const QUrl &back)
    {
        QNetworkReply *reply = get(back);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            reply->deleteLater();
            page = reply->readAll();
            pageStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (pageStatus == 0)
                pageStatus = -1;
        });
    }

    QNetworkAccessManager m_network;
};

// ---- A fake `az` ----------------------------------------------------------------------

// Writes an `az` shell script of the test's choosing into a temporary folder and puts
// that folder first on PATH (or alone on it, for a missing tool) while it lives. The
// script writes its arguments, one per line, to args.txt beside it.
class FakeAz
{
public:
    enum class PathMode { First, Only };

    explicit FakeAz(const QByteArray &body, PathMode mode = PathMode::First)
    {
        m_oldPath = qgetenv("PATH");
        if (!body.isEmpty()) {
            QFile script(m_dir.filePath(QStringLiteral("az")));
            if (script.open(QIODevice::WriteOnly)) {
                script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n" + body + "\n");
                script.close();
                script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
            }
        }
        const QByteArray folder = QFile::encodeName(m_dir.path());
        qputenv("PATH", mode == PathMode::Only ? folder : folder + ':' + m_oldPath);
    }

    ~FakeAz() { qputenv("PATH", m_oldPath); }

    FakeAz(const FakeAz &) = delete;
    FakeAz &operator=(const FakeAz &) = delete;

    // The arguments of the last run; empty when it never ran.
    QStringList arguments() const
    {
        QFile file(m_dir.filePath(QStringLiteral("args.txt")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        if (!lines.isEmpty() && lines.constLast().isEmpty())
            lines.removeLast();
        return lines;
    }

    // A token answer as the tool gives it, good for an hour.
    static QByteArray tokenAnswer(const QByteArray &token)
    {
        const qint64 expires = QDateTime::currentSecsSinceEpoch() + 3600;
        return "cat <<'EOF'\n{\n  \"accessToken\": \"" + token +
               "\",\n  \"expiresOn\": \"2030-01-01 00:00:00.000000\",\n  \"expires_on\": " +
               QByteArray::number(expires) +
               ",\n  \"subscription\": \"00000000-0000-0000-0000-000000000001\",\n  \"tenant\": "
               "\"72f988bf-86f1-41af-91ab-2d7cd011db47\",\n  \"tokenType\": \"Bearer\"\n}\nEOF";
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

}
