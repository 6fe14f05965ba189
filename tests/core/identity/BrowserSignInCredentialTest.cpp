#include "core/Errors.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "core/identity/AuthenticationFailedException.h"
#include "core/identity/BrowserSignInCredential.h"
#include "core/identity/OAuthClient.h"
#include "core/identity/IdentityTestSupport.h"
#include "support/LogTurnedOn.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <stop_token>
#include <vector>

using namespace Tarnwell::Core;
using namespace Tarnwell::Core::Identity;
using namespace Tarnwell::Testing;
using namespace Tarnwell::Testing::Identity;
using Tarnwell::Core::Diagnostics::DiagnosticLog;
using namespace std::chrono_literals;

namespace {

constexpr auto CacheName = "tarnwell-credential-test";
const QString ArmScope = QStringLiteral("https://management.azure.com/.default");
const QString SqlScope = QStringLiteral("https://database.windows.net//.default");
const QString Failed = QStringLiteral("Tarnwell::Core::Identity::AuthenticationFailedException: ");
const QString Required = QStringLiteral("Tarnwell::Core::Identity::AuthenticationRequiredException: ");

struct Setup {
    std::chrono::milliseconds requestTimeout = 10s;
    std::chrono::milliseconds browserTimeout = 30s;
    bool automatic = false;
    QStringList allowedTenants{QStringLiteral("*")};
    std::optional<AuthenticationRecord> record;
};

BrowserSignInCredentialOptions optionsFor(const FakeAuthority &authority, std::shared_ptr<ScriptedLauncher> launcher,
                                          const Setup &setup = {})
{
    BrowserSignInCredentialOptions options;
    options.Record = setup.record;
    options.DisableAutomaticAuthentication = !setup.automatic;
    options.TokenCachePersistence.Name = QString::fromLatin1(CacheName);
    options.AdditionallyAllowedTenants = setup.allowedTenants;
    options.Client = std::make_shared<OAuthClient>(
        OAuthClientOptions{authority.authority(), QString::fromLatin1(FakeAuthority::ClientId), setup.requestTimeout});
    options.Launcher = std::move(launcher);
    options.BrowserTimeout = setup.browserTimeout;
    return options;
}

// The tokens the tasks give, settled in this thread, and last the token asked for from
// another thread while they run.
QStringList tokensAtOnce(BrowserSignInCredential &credential, std::vector<QCoro::Task<AccessToken>> tasks,
                         const TokenRequestContext &threadContext)
{
    QString fromThread;
    std::unique_ptr<QThread> thread(
        QThread::create([&] { fromThread = tokenText(settle(credential.GetTokenAsync(threadContext, {}))); }));
    thread->start();
    QStringList tokens;
    for (QCoro::Task<AccessToken> &task : tasks)
        tokens << tokenText(settle(std::move(task)));
    if (!thread->wait(30000))
        qFatal("a token request from another thread did not finish");
    tokens << fromThread;
    return tokens;
}

// The token cache's keyring item, read from outside; empty when there is none.
QByteArray keyringTokens()
{
    QProcess process;
    process.start(QStringLiteral("secret-tool"),
                  {QStringLiteral("lookup"), QStringLiteral("Product"), QStringLiteral("Tarnwell"),
                   QStringLiteral("Kind"), QStringLiteral("Token cache"), QStringLiteral("Name"),
                   QString::fromLatin1(CacheName)});
    process.waitForFinished(30000);
    return process.readAllStandardOutput();
}

QByteArray accountPrefix(const FakeAuthority &authority)
{
    return "127.0.0.1:" + QByteArray::number(authority.server.port()) + "|";
}

}

class BrowserSignInCredentialTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Tarnwell::Testing::LogTurnedOn> m_log;

    // Nothing secret the authority handed out or was sent reached the log.
    void checkLogClean(const FakeAuthority &authority)
    {
        const QByteArray log = fileContent(m_log->path());
        for (const QByteArray &secret : authority.secrets())
            QVERIFY2(!log.contains(secret), secret.constData());
    }

    AuthenticationRecord signIn(BrowserSignInCredential &credential)
    {
        const Outcome<AuthenticationRecord> outcome = settle(credential.AuthenticateAsync(contextFor(ArmScope), {}));
        if (!outcome.value)
            qWarning("%s", qPrintable(outcome.errorText()));
        return outcome.value.value_or(AuthenticationRecord());
    }

private slots:
    void init() { m_log = std::make_unique<Tarnwell::Testing::LogTurnedOn>(); QVERIFY(m_log->isOn()); }
    void cleanup() { m_log.reset(); }

    void signsInThroughTheBrowser()
    {
        FakeAuthority authority;
        auto launcher = std::make_shared<ScriptedLauncher>();
        launcher->behaviour = ScriptedLauncher::Behaviour::ProbeFirst;
        BrowserSignInCredential credential(optionsFor(authority, launcher));

        const AuthenticationRecord record = signIn(credential);
        const FakeAuthority::Person ada;
        QCOMPARE(record.Username, ada.userName);
        QCOMPARE(record.TenantId, ada.tenantId);
        QCOMPARE(record.HomeAccountId, ada.objectId + u'.' + ada.tenantId);
        QCOMPARE(record.ClientId, QString::fromLatin1(FakeAuthority::ClientId));
        QCOMPARE(authority.problems(), QStringList());
        // Another path on the listener is not the redirect: it is refused and the wait goes on.
        QCOMPARE(launcher->probeStatus, 404);
        // So is "/" without a sign-in answer, such as another local program's request.
        QCOMPARE(launcher->strayStatus, 404);
        QVERIFY(launcher->waitForPage());
        QVERIFY(launcher->page.contains("Tarnwell has received your sign-in. You can close this tab"));

        const QUrl redirect(
            authority.lastAuthorizeQuery().queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QCOMPARE(redirect.host(), QStringLiteral("localhost"));
        QVERIFY(redirect.port() > 0);
        QVERIFY(keyringTokens().contains(accountPrefix(authority)));
        QVERIFY(keyringTokens().contains(authority.refreshTokens().constLast()));
        checkLogClean(authority);
    }

    void badRedirectsAreRefused_data()
    {
        QTest::addColumn<int>("redirect");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("page");

        QTest::newRow("wrong state")
            << int(FakeAuthority::Redirect::WrongState)
            << Failed + QStringLiteral("The browser's answer did not belong to the sign-in Tarnwell started, so it was "
                                       "refused. Sign in again.")
            << QByteArray("The sign-in did not finish. You can close this tab");
        QTest::newRow("error") << int(FakeAuthority::Redirect::Error)
                               << Failed +
                                      QStringLiteral(
                                          "The sign-in service refused the sign-in: AADSTS50000: There was an error "
                                          "issuing a token.")
                               << QByteArray("The sign-in did not finish. You can close this tab");
        QTest::newRow("cancelled") << int(FakeAuthority::Redirect::AccessDenied)
                                   << Failed + QStringLiteral("The sign-in was cancelled in the browser.")
                                   << QByteArray("The sign-in did not finish. You can close this tab");
        QTest::newRow("no code")
            << int(FakeAuthority::Redirect::NoCode)
            << Failed + QStringLiteral("The browser came back without a sign-in code, so the sign-in did not finish.")
            << QByteArray("The sign-in did not finish. You can close this tab");
    }

    void badRedirectsAreRefused()
    {
        QFETCH(int, redirect);
        QFETCH(QString, error);
        QFETCH(QByteArray, page);
        FakeAuthority authority;
        authority.setRedirect(FakeAuthority::Redirect(redirect));
        auto launcher = std::make_shared<ScriptedLauncher>();
        BrowserSignInCredential credential(optionsFor(authority, launcher));

        QCOMPARE(settle(credential.AuthenticateAsync(contextFor(ArmScope), {})).errorText(), error);
        QVERIFY(launcher->waitForPage());
        QVERIFY2(launcher->page.contains(page), launcher->page.constData());
        QCOMPARE(authority.tokenRequests(QStringLiteral("authorization_code")), 0);
        QVERIFY(!keyringTokens().contains(accountPrefix(authority)));
        // Still nobody: a token request needs a sign-in and never opens the browser.
        QCOMPARE(settle(credential.GetTokenAsync(contextFor(SqlScope), {})).errorText(),
                 Required + QStringLiteral("Sign in to Tarnwell first."));
        QCOMPARE(launcher->opened.size(), 1);
        checkLogClean(authority);
    }

    void badTokenAnswersAreRefused_data()
    {
        QTest::addColumn<int>("status"); // 0: the connection closes without an answer
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("error");

        const QByteArray json = "application/json";
        const QString unreadable =
            Failed + QStringLiteral("The sign-in service sent an answer Tarnwell cannot read (HTTP %1).");
        QTest::newRow("HTML page") << 200 << QByteArray("text/html") << QByteArray("<html><body>Sign in</body></html>")
                                   << 0 << unreadable.arg(200);
        QTest::newRow("HTML error") << 502 << QByteArray("text/html")
                                    << QByteArray("<html><body>Bad gateway</body></html>") << 0 << unreadable.arg(502);
        QTest::newRow("refused")
            << 400 << json
            << quoted(
                   "{'error':'invalid_grant','error_description':'AADSTS54005: OAuth2 Authorization code was already "
                   "redeemed.\\r\\nTrace ID: 1'}")
            << 0
            << Failed +
                   QStringLiteral("The sign-in service refused the request: AADSTS54005: OAuth2 Authorization code "
                                  "was already redeemed.");
        QTest::newRow("400 without an error") << 400 << json << quoted("{'message':'no'}") << 0 << unreadable.arg(400);
        QTest::newRow("no access token") << 200 << json << quoted("{'token_type':'Bearer','expires_in':3599}") << 0
                                         << unreadable.arg(200);
        QTest::newRow("token with a line break")
            << 200 << json << quoted("{'access_token':'abc\\r\\nX-Evil: 1','expires_in':3599,'refresh_token':'r'}") << 0
            << unreadable.arg(200);
        QTest::newRow("negative lifetime")
            << 200 << json << quoted("{'access_token':'abc','expires_in':-5,'refresh_token':'r'}") << 0
            << unreadable.arg(200);
        QTest::newRow("no identity") << 200 << json
                                     << quoted("{'access_token':'abc','expires_in':3599,'refresh_token':'r'}") << 0
                                     << Failed +
                                            QStringLiteral("The sign-in service's answer did not say who signed in.");
        QTest::newRow("slow body") << 200 << json << quoted("{'access_token':'abc'}") << 5000
                                   << Failed + QStringLiteral("The sign-in service did not answer in time. Check your "
                                                              "network connection and try again.");
        QTest::newRow("closed") << 0 << json << QByteArray() << 0
                                << Failed + QStringLiteral("The sign-in service could not be reached. Check your "
                                                           "network connection and try again.");
    }

    void badTokenAnswersAreRefused()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(int, delayMs);
        QFETCH(QString, error);
        FakeAuthority authority;
        // A connection closed without an answer is retried once by the network layer.
        for (int i = 0; i < (status == 0 ? 2 : 1); ++i)
            authority.server.once(
                "POST", "/organizations/oauth2/v2.0/token",
                status == 0
                    ? HttpTestResponse::close()
                    : HttpTestResponse::text(status, body, contentType).withDelay(std::chrono::milliseconds(delayMs)));
        auto launcher = std::make_shared<ScriptedLauncher>();
        Setup setup;
        setup.requestTimeout = 700ms;
        BrowserSignInCredential credential(optionsFor(authority, launcher, setup));

        QCOMPARE(settle(credential.AuthenticateAsync(contextFor(ArmScope), {})).errorText(), error);
        QCOMPARE(authority.server.requests().constLast().method, QByteArray("POST"));
        QVERIFY(!keyringTokens().contains(accountPrefix(authority)));
        QCOMPARE(settle(credential.GetTokenAsync(contextFor(SqlScope), {})).errorText(),
                 Required + QStringLiteral("Sign in to Tarnwell first."));
        checkLogClean(authority);
        // The code and verifier that went to the token endpoint are not in the log either.
        const QByteArray sent = authority.server.requests().constLast().body;
        int secretFields = 0;
        for (const QByteArray &field : sent.split('&'))
            if (field.startsWith("code=") || field.startsWith("code_verifier=")) {
                ++secretFields;
                QVERIFY(!fileContent(m_log->path()).contains(field.mid(field.indexOf('=') + 1)));
            }
        QCOMPARE(secretFields, 2);
    }

    void rejectedRefreshTokenNeverOpensTheBrowser()
    {
        FakeAuthority authority;
        auto launcher = std::make_shared<ScriptedLauncher>();
        BrowserSignInCredential credential(optionsFor(authority, launcher));
        signIn(credential);
        authority.revokeRefreshTokens();

        QCOMPARE(settle(credential.GetTokenAsync(contextFor(SqlScope), {})).errorText(),
                 Required +
                     QStringLiteral("Your sign-in has expired or was withdrawn, so Tarnwell needs you to sign in "
                                    "again."));
        QCOMPARE(authority.tokenRequests(QStringLiteral("refresh_token")), 1);
        QCOMPARE(launcher->opened.size(), 1);
        checkLogClean(authority);
    }

    void missingRefreshTokenNeverOpensTheBrowser()
    {
        FakeAuthority authority;
        auto launcher = std::make_shared<ScriptedLauncher>();
        Setup setup;
        setup.record = AuthenticationRecord{QStringLiteral("nobody@contoso.example"), QStringLiteral("x"),
                                            QStringLiteral("nobody.nowhere"), QStringLiteral("nowhere"),
                                            QString::fromLatin1(FakeAuthority::ClientId)};
        authority.addTenant(QStringLiteral("nowhere"));
        BrowserSignInCredential credential(optionsFor(authority, launcher, setup));

        QCOMPARE(settle(credential.GetTokenAsync(contextFor(SqlScope), {})).errorText(),
                 Required +
                     QStringLiteral("Tarnwell has no saved sign-in for this account any more, so it needs you to "
                                    "sign in again."));
        QCOMPARE(authority.tokenRequests(QStringLiteral("refresh_token")), 0);
        QVERIFY(launcher->opened.isEmpty());
    }

    void automaticAuthenticationOpensTheBrowserWhenNeeded()
    {
        FakeAuthority authority;
        auto launcher = std::make_shared<ScriptedLauncher>();
        Setup setup;
        setup.automatic = true;
        BrowserSignInCredential credential(optionsFor(authority, launcher, setup));

        // No account yet: the browser opens for the request itself.
        const Outcome<AccessToken> first = settle(credential.GetTokenAsync(contextFor(SqlScope), {}));
        QCOMPARE(first.errorText(), QStringLiteral("<no error>"));
        QCOMPARE(launcher->opened.size(), 1);
        QCOMPARE(authority.issued(first.value->Token.revealQString().toUtf8())->scope,
                 SqlScope + QStringLiteral(" offline_access openid profile"));

        // The refresh token is refused: the browser opens again.
        authority.revokeRefreshTokens();
        const Outcome<AccessToken> second = settle(credential.GetTokenAsync(contextFor(ArmScope), {}));
        QCOMPARE(second.errorText(), QStringLiteral("<no error>"));
        QCOMPARE(launcher->opened.size(), 2);
        QCOMPARE(authority.issued(second.value->Token.revealQString().toUtf8())->scope,
                 ArmScope + QStringLiteral(" offline_access openid profile"));
    }

    void oneRefreshAtATime()
    {
        FakeAuthority authority;
        auto launcher = std::make_shared<ScriptedLauncher>();
        BrowserSignInCredential credential(optionsFor(authority, launcher));
        signIn(credential);
        authority.setTokenDelay(400ms);

        // Six requests on this thread and one on another, all at once.
        std::vector<QCoro::Task<AccessToken>> tasks;
        for (int i = 0; i < 6; ++i)
            tasks.push_back(credential.GetTokenAsync(contextFor(SqlScope), {}));
        const QStringList tokens = tokensAtOnce(credential, std::move(tasks), contextFor(SqlScope));

        QCOMPARE(authority.tokenRequests(QStringLiteral("refresh_token")), 1);
        QCOMPARE(tokens.size(), 7);
        QVERIFY2(tokens.filter(tokens.constFirst()).size() == 7, qPrintable(tokens.join(u'\n')));
        QVERIFY(authority.issued(tokens.constFirst().toUtf8()));

        // Kept in memory afterwards.
        QCOMPARE(tokenText(settle(credential.GetTokenAsync(contextFor(SqlScope), {}))), tokens.constFirst());
        QCOMPARE(authority.tokenRequests(QStringLiteral("refresh_token")), 1);
    }

    void parallelRefreshesSpendEachRefreshTokenOnce()
    {
        FakeAuthority authority;
        authority.setOpaqueRefreshTokens(true);
        auto launcher = std::make_shared<ScriptedLauncher>();
        BrowserSignInCredential credential(optionsFor(authority, launcher));
        signIn(credential);
        authority.setStrictRotation(true);
        authority.setTokenDelay(300ms);

        // A run over databases in several tenants: different scopes and tenants at once.
        std::vector<QCoro::Task<AccessToken>> tasks;
        tasks.push_back(credential.GetTokenAsync(contextFor(SqlScope), {}));
        tasks.push_back(credential.GetTokenAsync(contextFor(SqlScope, QStringLiteral("fabrikam.example")), {}));
        tasks.push_back(credential.GetTokenAsync(contextFor(ArmScope, QStringLiteral("fabrikam.example")), {}));
        const QStringList tokens = tokensAtOnce(credential, std::move(tasks),
                                                contextFor(QStringLiteral("https://graph.microsoft.com/.default")));

        for (const QString &token : tokens)
            QVERIFY2(authority.issued(token.toUtf8()), qPrintable(tokens.join(u'\n')));
        QCOMPARE(authority.refusedRefreshes(), 0);
        QCOMPARE(authority.tokenRequests(QStringLiteral("refresh_token")), 4);
        // The last token handed out is the one kept, and it still works.
        QVERIFY(keyringTokens().contains(authority.refreshTokens().constLast()));
        QCOMPARE(settle(credential.GetTokenAsync(contextFor(QStringLiteral("https://storage.azure.com/.default")), {}))
                     .errorText(),
                 QStringLiteral("<no error>"));
        QCOMPARE(authority.refusedRefreshes(), 0);
        checkLogClean(authority);
    }

    void waiterRetriesWhenTheRefreshingCallerStops()
    {
        FakeAuthority authority;
        auto launcher = std::make_shared<ScriptedLauncher>();
        BrowserSignInCredential credential(optionsFor(authority, launcher));
        signIn(credential);
        authority.setTokenDelay(500ms);

        std::stop_source stop;
        QCoro::Task<AccessToken> leader = credential.GetTokenAsync(contextFor(SqlScope), stop.get_token());
        QCoro::Task<AccessToken> waiter = credential.GetTokenAsync(contextFor(SqlScope), {});
        QTimer::singleShot(150ms, [&stop] { stop.request_stop(); });
        QCOMPARE(settle(std::move(leader)).errorText(),
                 QStringLiteral("Tarnwell::Core::OperationCanceledException: The request was cancelled."));
        const Outcome<AccessToken> waited = settle(std::move(waiter));
        QCOMPARE(waited.errorText(), QStringLiteral("<no error>"));
        QCOMPARE(authority.tokenRequests(QStringLiteral("refresh_token")), 2);
    }

    void tokensByScopeAndTenant()
    {
        FakeAuthority authority;
        auto launcher = std::make_shared<ScriptedLauncher>();
        BrowserSignInCredential credential(optionsFor(authority, launcher));
        signIn(credential);

        const QString home = tokenText(settle(credential.GetTokenAsync(contextFor(SqlScope), {})));
        const QString homeByName =
            tokenText(settle(credential.GetTokenAsync(contextFor(SqlScope, FakeAuthority::Person().tenantId), {})));
        const QString other =
            tokenText(settle(credential.GetTokenAsync(contextFor(SqlScope, QStringLiteral("fabrikam.example")), {})));
        const QString otherAgain =
            tokenText(settle(credential.GetTokenAsync(contextFor(SqlScope, QStringLiteral("Fabrikam.Example")), {})));
        QCOMPARE(homeByName, home);
        QCOMPARE(otherAgain, other);
        QVERIFY(other != home);
        QCOMPARE(authority.issued(other.toUtf8())->tenantPath, QStringLiteral("fabrikam.example"));
        QCOMPARE(authority.tokenRequests(QStringLiteral("refresh_token")), 2);
    }

    void tenantRules()
    {
        FakeAuthority authority;
        auto launcher = std::make_shared<ScriptedLauncher>();
        Setup setup;
        setup.allowedTenants = {};
        BrowserSignInCredential credential(optionsFor(authority, launcher, setup));
        signIn(credential);

        QCOMPARE(
            settle(credential.GetTokenAsync(contextFor(SqlScope, QStringLiteral("fabrikam.example")), {})).errorText(),
            Failed + QStringLiteral("This sign-in may not get tokens for tenant fabrikam.example."));
        QCOMPARE(
            settle(credential.GetTokenAsync(contextFor(SqlScope, QStringLiteral("../../evil?x=")), {})).errorText(),
            QStringLiteral("Tarnwell::Core::ArgumentException: The tenant id \"../../evil?x=\" is not valid. "
                           "(Parameter 'context')"));
        QCOMPARE(
            settle(credential.GetTokenAsync(TokenRequestContext{{}, std::nullopt, std::nullopt}, {})).errorText(),
            QStringLiteral(
                "Tarnwell::Core::ArgumentException: A token request needs at least one scope. (Parameter 'context')"));
        QCOMPARE(
            settle(credential.GetTokenAsync(contextFor(QStringLiteral("a b")), {})).errorText(),
            QStringLiteral(
                "Tarnwell::Core::ArgumentException: A scope may not be empty or hold blanks. (Parameter 'context')"));
        QCOMPARE(authority.tokenRequests(QStringLiteral("refresh_token")), 0);
    }

    void browserProblems_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QString>("error");
        QTest::newRow("no browser") << int(ScriptedLauncher::Behaviour::Fail)
                                    << Failed + QStringLiteral("Tarnwell could not open your browser to sign in.");
        QTest::newRow("never back") << int(ScriptedLauncher::Behaviour::Ignore)
                                    << Failed + QStringLiteral("The browser sign-in did not finish in time. Sign in "
                                                               "again when you are ready.");
    }

    void browserProblems()
    {
        QFETCH(int, behaviour);
        QFETCH(QString, error);
        FakeAuthority authority;
        auto launcher = std::make_shared<ScriptedLauncher>();
        launcher->behaviour = ScriptedLauncher::Behaviour(behaviour);
        Setup setup;
        setup.browserTimeout = 400ms;
        BrowserSignInCredential credential(optionsFor(authority, launcher, setup));
        QCOMPARE(settle(credential.AuthenticateAsync(contextFor(ArmScope), {})).errorText(), error);
        QCOMPARE(launcher->opened.size(), 1);
        QCOMPARE(authority.tokenRequests(QStringLiteral("authorization_code")), 0);
    }

    void authorityMustBeSafe_data()
    {
        QTest::addColumn<QString>("authority");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << QStringLiteral("https://login.microsoftonline.com") << true;
        QTest::newRow("loopback http") << QStringLiteral("http://127.0.0.1:8080") << true;
        QTest::newRow("remote http") << QStringLiteral("http://login.example.com") << false;
        QTest::newRow("path") << QStringLiteral("https://login.microsoftonline.com/common") << false;
        QTest::newRow("user") << QStringLiteral("https://me@login.microsoftonline.com") << false;
    }

    void authorityMustBeSafe()
    {
        QFETCH(QString, authority);
        QFETCH(bool, accepted);
        bool made = true;
        try {
            OAuthClient client(OAuthClientOptions{QUrl(authority), QString::fromLatin1(FakeAuthority::ClientId)});
        } catch (const ArgumentException &) {
            made = false;
        }
        QCOMPARE(made, accepted);
    }

    void pkceChallengeIsS256()
    {
        // The example of RFC 7636, appendix B.
        const SecretText verifier("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
        QCOMPARE(OAuthClient::ChallengeOf(verifier), QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        const SecretText made = OAuthClient::NewCodeVerifier();
        QCOMPARE(made.size(), std::size_t(43));
        QVERIFY(!(made == OAuthClient::NewCodeVerifier()));
        QVERIFY(OAuthClient::NewState() != OAuthClient::NewState());
    }
};

TARNWELL_TEST_MAIN(BrowserSignInCredentialTest)
#include "BrowserSignInCredentialTest.moc"
