#include "core/Errors.h"
#include "core/ISecretStore.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "core/identity/TokenCredential.h"
#include "sql/SqlErrors.h"
#include "sql/SqlPasswordRequiredException.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlService.h"
#include "sql/tds/SqlException.h"
#include "support/ErrorAs.h"
#include "support/TestMain.h"
#include "support/fakes/FakeCredential.h"
#include "support/fakes/MemorySecretStore.h"
#include "support/tds/TdsTestServer.h"

#include <QCoro/QCoroTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <stdexcept>

using namespace Tarnwell;
using namespace Core;
using namespace Core::Diagnostics;
using namespace Core::Identity;
using namespace Sql;
using namespace Sql::Tds;
using namespace Testing;

Q_DECLARE_METATYPE(Tarnwell::Sql::SqlSignIn)

namespace {

const char *const Password = "Pa55-w0rd!Secret";
const char *const Token = "eyJ0eXAiOiJKV1QifQ.tarnwell-token-body.signature";

// Runs a task to its end on this thread's event loop; its exception, or none.
template <typename T>
std::exception_ptr settle(QCoro::Task<T> task, std::optional<T> *value = nullptr, int timeoutMs = 60000)
{
    struct State {
        std::exception_ptr error;
        bool done = false;
        QEventLoop loop;
    };
    State state;
    auto wrapper = [](QCoro::Task<T> inner, State &out, std::optional<T> *result) -> QCoro::Task<void> {
        try {
            T got = co_await inner;
            if (result)
                result->emplace(std::move(got));
        } catch (...) {
            out.error = std::current_exception();
        }
        out.done = true;
        out.loop.quit();
    };
    wrapper(std::move(task), state, value);
    if (!state.done) {
        QTimer::singleShot(timeoutMs, &state.loop, &QEventLoop::quit);
        state.loop.exec();
    }
    if (!state.done)
        qFatal("the task did not finish in time");
    return state.error;
}

class FakeAuthenticator final : public Sql::Tds::IntegratedAuthenticator
{
public:
    QCoro::Task<QByteArray> initialTokenAsync(const QString &, std::stop_token) override
    {
        co_return QByteArrayLiteral("NEGOTIATE-TOKEN");
    }
    QCoro::Task<QByteArray> continueAsync(const QByteArray &, std::stop_token) override { co_return QByteArray(); }
};

// The messages of an exception and of every exception inside it, one per line.
QString chainText(std::exception_ptr error)
{
    QStringList texts;
    for (int depth = 0; error && depth < 16; ++depth) {
        try {
            std::rethrow_exception(error);
        } catch (const Core::Exception &exception) {
            texts << exception.message();
            error = exception.inner();
        } catch (const std::exception &exception) {
            texts << QString::fromUtf8(exception.what());
            error = nullptr;
        }
    }
    return texts.join(u'\n');
}

QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

}

class SqlServiceTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_logFolder;
    QString m_logPath;
    std::shared_ptr<Testing::MemorySecretStore> m_store;
    std::unique_ptr<SqlPasswords> m_passwords;
    std::unique_ptr<TdsTestServer> m_server;

    QString serverName() const { return QStringLiteral("127.0.0.1,%1").arg(m_server->port()); }

    SqlTarget target(SqlSignIn signIn, bool trust = true, std::optional<QString> user = std::nullopt) const
    {
        return SqlTarget(QStringLiteral(" ") + serverName() + QStringLiteral(" "), QStringLiteral("Sales "), signIn,
                         trust, std::move(user));
    }

    std::exception_ptr open(SqlService &service, const SqlTarget &target, std::unique_ptr<SqlConnection> *connection = nullptr,
                            std::stop_token token = {})
    {
        std::optional<std::unique_ptr<SqlConnection>> opened;
        std::exception_ptr error = settle(service.OpenAsync(target, std::move(token)), &opened);
        if (connection && opened)
            *connection = std::move(*opened);
        return error;
    }

    QString log() const { return readFile(m_logPath); }

private slots:
    void initTestCase()
    {
        m_logFolder = std::make_unique<QTemporaryDir>();
        const std::optional<QString> path = DiagnosticLog::TurnOn(m_logFolder->path());
        QVERIFY(path);
        m_logPath = *path;
    }

    void cleanupTestCase()
    {
        // Not one line of the log holds a password or a token.
        const QString text = log();
        QVERIFY(text.contains(QStringLiteral("[Sql] Opened ")));
        QVERIFY(!text.contains(QString::fromLatin1(Password)));
        QVERIFY(!text.contains(QStringLiteral("tarnwell-token-body")));
        DiagnosticLog::TurnOff();
        SqlService::UseIntegratedSignIn({});
    }

    void init()
    {
        m_store = std::make_shared<Testing::MemorySecretStore>();
        m_passwords = std::make_unique<SqlPasswords>(m_store);
        m_server = std::make_unique<TdsTestServer>();
        m_server->setDatabases({QStringLiteral("Sales"), QStringLiteral("master")});
        m_server->start();
    }

    void cleanup()
    {
        m_server.reset();
        m_passwords.reset();
        SqlService::UseIntegratedSignIn({});
    }

    // --- Settings, descriptions, tenants: no server needed

    void connectionSettingsFollowTheTarget_data()
    {
        QTest::addColumn<SqlSignIn>("signIn");
        QTest::addColumn<bool>("trust");
        QTest::addColumn<bool>("integrated");
        QTest::newRow("entra") << SqlSignIn::Entra << false << false;
        QTest::newRow("windows") << SqlSignIn::Windows << false << true;
        QTest::newRow("sql login, trusted") << SqlSignIn::SqlLogin << true << false;
    }

    void connectionSettingsFollowTheTarget()
    {
        QFETCH(SqlSignIn, signIn);
        QFETCH(bool, trust);
        QFETCH(bool, integrated);
        const auto settings = SqlService::BuildConnectionString(
            SqlTarget(QStringLiteral("  sql01.example.com,1433 "), QStringLiteral("\tSales "), signIn, trust,
                      QStringLiteral("app")));
        QCOMPARE(settings.dataSource(), QStringLiteral("sql01.example.com,1433"));
        QCOMPARE(settings.initialCatalog(), QStringLiteral("Sales"));
        QCOMPARE(settings.encrypt(), QStringLiteral("Mandatory"));
        QCOMPARE(settings.trustServerCertificate(), trust);
        QCOMPARE(settings.integratedSecurity(), integrated);
        QCOMPARE(settings.applicationName(), QStringLiteral("Tarnwell"));
        QCOMPARE(settings.connectTimeout(), 60);
        const QString text = settings.toString();
        QVERIFY2(!text.contains(QStringLiteral("app")) && !text.contains(QStringLiteral("User"), Qt::CaseInsensitive) &&
                     !text.contains(QStringLiteral("Password"), Qt::CaseInsensitive),
                 qPrintable(text));
    }

    void connectionSettingsNeedServerAndDatabase_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("parameter");
        QTest::newRow("blank server") << " " << "Sales" << "Target.Server";
        QTest::newRow("empty server") << "" << "Sales" << "Target.Server";
        QTest::newRow("blank database") << "sql01" << "  " << "Target.Database";
    }

    void connectionSettingsNeedServerAndDatabase()
    {
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(QString, parameter);
        std::optional<Core::ArgumentException> error;
        try {
            SqlService::BuildConnectionString(SqlTarget(server, database, SqlSignIn::Windows, false));
        } catch (const Core::ArgumentException &e) {
            error = e;
        }
        QVERIFY(error);
        QCOMPARE(error->paramName(), parameter);
    }

    void describeNamesDatabaseServerAndSignIn_data()
    {
        QTest::addColumn<SqlSignIn>("signIn");
        QTest::addColumn<bool>("trust");
        QTest::addColumn<QString>("text");
        QTest::newRow("entra") << SqlSignIn::Entra << false << " Sales on sql01  with Entra";
        QTest::newRow("entra, trusted") << SqlSignIn::Entra << true
                                        << " Sales on sql01  with Entra, trusting its certificate";
        QTest::newRow("windows") << SqlSignIn::Windows << false << " Sales on sql01  with Windows sign-in";
        QTest::newRow("sql login") << SqlSignIn::SqlLogin << true
                                   << " Sales on sql01  with a SQL login, trusting its certificate";
    }

    void describeNamesDatabaseServerAndSignIn()
    {
        QFETCH(SqlSignIn, signIn);
        QFETCH(bool, trust);
        QFETCH(QString, text);
        QCOMPARE(SqlService::Describe(
                     SqlTarget(QStringLiteral("sql01 "), QStringLiteral(" Sales"), signIn, trust, QStringLiteral("app"))),
                 text);
    }

    void tenantComesFromTheAuthority_data()
    {
        QTest::addColumn<QString>("authority");
        QTest::addColumn<QString>("tenant");
        QTest::newRow("tenant id") << "https://login.microsoftonline.com/72f988bf-86f1-41af-91ab-2d7cd011db47"
                                   << "72f988bf-86f1-41af-91ab-2d7cd011db47";
        QTest::newRow("tenant with trailing path") << "https://login.microsoftonline.com/contoso.onmicrosoft.com/oauth2/"
                                                   << "contoso.onmicrosoft.com";
        QTest::newRow("common") << "https://login.microsoftonline.com/common" << "";
        QTest::newRow("COMMON") << "https://login.microsoftonline.com/COMMON/" << "";
        QTest::newRow("Organizations") << "https://login.microsoftonline.com/Organizations" << "";
        QTest::newRow("empty path") << "https://login.microsoftonline.com/" << "";
        QTest::newRow("no path") << "https://login.microsoftonline.com" << "";
        QTest::newRow("not absolute") << "login.microsoftonline.com/tenant" << "";
        QTest::newRow("empty") << "" << "";
    }

    void tenantComesFromTheAuthority()
    {
        QFETCH(QString, authority);
        QFETCH(QString, tenant);
        QCOMPARE(SqlService::TenantFromAuthority(authority).value_or(QString()), tenant);
        QVERIFY(!SqlService::TenantFromAuthority(std::nullopt));
    }

    void tokenRequestHasOneScopeAndTheTenant_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("authority");
        QTest::addColumn<QString>("tenant");
        QTest::newRow("one slash") << "https://database.windows.net/" << "https://login.microsoftonline.com/common" << "";
        QTest::newRow("no slash") << "https://database.windows.net" << "https://login.microsoftonline.com/tid-1"
                                  << "tid-1";
        QTest::newRow("several slashes") << "https://database.windows.net///" << "not a uri" << "";
    }

    void tokenRequestHasOneScopeAndTheTenant()
    {
        QFETCH(QString, resource);
        QFETCH(QString, authority);
        QFETCH(QString, tenant);
        auto credential = std::make_shared<Testing::FakeCredential>(Token);
        credential->SetDelay(std::chrono::milliseconds(1));
        std::optional<AccessToken> token;
        QVERIFY(!settle(SqlService::GetAccessTokenAsync(credential, resource, authority, {}), &token));
        QCOMPARE(token->Token, SecretText(Token));
        QVERIFY(token->ExpiresOn > QDateTime::currentDateTimeUtc());
        const auto requests = credential->Requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].Scopes, QStringList{QStringLiteral("https://database.windows.net/.default")});
        QCOMPARE(requests[0].TenantId.value_or(QString()), tenant);
        QCOMPARE(requests[0].TenantId.has_value(), !tenant.isEmpty());
        QVERIFY(!requests[0].Claims);
    }

    void certificateProblemsAreFoundInTheChain()
    {
        using Core::Exception;
        QVERIFY(!Sql::SqlErrors::IsCertificateProblem(std::exception_ptr()));
        QVERIFY(!Sql::SqlErrors::IsCertificateProblem(std::make_exception_ptr(Exception(QStringLiteral("Login failed.")))));
        QVERIFY(Sql::SqlErrors::IsCertificateProblem(std::make_exception_ptr(
            Exception(QStringLiteral("Could not connect."),
                      std::make_exception_ptr(Exception(QStringLiteral("The remote CERTIFICATE is invalid.")))))));
        QVERIFY(Sql::SqlErrors::IsCertificateProblem(std::make_exception_ptr(
            SqlException(QStringLiteral("TLS failed."), Sql::Tds::SqlFailure::Tls,
                         std::make_exception_ptr(Sql::Tds::TlsException(QStringLiteral("handshake"), false))))));
        QVERIFY(Sql::SqlErrors::IsCertificateProblem(std::make_exception_ptr(std::runtime_error("bad Certificate chain"))));
        QVERIFY(!Sql::SqlErrors::IsCertificateProblem(std::make_exception_ptr(std::runtime_error("timeout"))));
    }

    void passwordRequiredMessages()
    {
        const SqlPasswordRequiredException missing(QStringLiteral("sql01"), QStringLiteral("app"), false);
        QCOMPARE(missing.message(), QStringLiteral("Enter the password for app on sql01."));
        QVERIFY(!missing.Refused());
        const SqlPasswordRequiredException refused(QStringLiteral("sql01"), QStringLiteral("app"), true);
        QCOMPARE(refused.message(), QStringLiteral("SQL Server refused the password for app on sql01. Enter it again."));
        QCOMPARE(refused.typeName(), QStringLiteral("Tarnwell::Sql::SqlPasswordRequiredException"));
    }

    // --- Opening against the loopback server

    void sqlLoginOpensWithTheRememberedPassword()
    {
        m_server->addLogin(QStringLiteral("app"), QString::fromLatin1(Password));
        m_passwords->Set(serverName(), QStringLiteral("APP"), SecretText(Password), false);
        SqlService service(nullptr, *m_passwords);
        std::unique_ptr<SqlConnection> connection;
        QVERIFY(!open(service, target(SqlSignIn::SqlLogin, true, QStringLiteral(" app ")), &connection));
        QVERIFY(connection && connection->isOpen());
        QCOMPARE(connection->database(), QStringLiteral("Sales"));
        const auto logins = m_server->logins();
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins[0].userName, QStringLiteral("app"));
        QCOMPARE(logins[0].password, QString::fromLatin1(Password));
        QCOMPARE(logins[0].appName, QStringLiteral("Tarnwell"));
        QCOMPARE(logins[0].database, QStringLiteral("Sales"));
        QVERIFY(logins[0].encrypted);
        QVERIFY(!logins[0].integratedSecurity);
        QVERIFY(log().contains(QStringLiteral("[Sql] Opened Sales  on  %1  with a SQL login, trusting its certificate in ")
                                   .arg(serverName())));
        QVERIFY(log().contains(QStringLiteral(" ms, SQL Server ") + connection->serverVersion() + QStringLiteral("\r\n")));
    }

    void sqlLoginWithoutPasswordFailsBeforeAnyTraffic()
    {
        SqlService service(nullptr, *m_passwords);
        const QString before = log();
        const auto error = as<SqlPasswordRequiredException>(open(service, target(SqlSignIn::SqlLogin, true, QStringLiteral(" app "))));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("Enter the password for app on %1.").arg(serverName()));
        QVERIFY(!error->Refused());
        QCOMPARE(m_server->connectionCount(), 0);
        QCOMPARE(log(), before);
    }

    void sqlLoginWithoutUserName()
    {
        SqlService service(nullptr, *m_passwords);
        const auto error = as<Core::ArgumentException>(open(service, target(SqlSignIn::SqlLogin, true, QStringLiteral("  "))));
        QVERIFY(error);
        QVERIFY(error->message().startsWith(QStringLiteral("A SQL login needs a user name.")));
        QCOMPARE(error->paramName(), QStringLiteral("Target"));
        QCOMPARE(m_server->connectionCount(), 0);
    }

    void refusedPasswordIsForgottenEverywhere()
    {
        m_server->addLogin(QStringLiteral("app"), QStringLiteral("the-right-one"));
        m_passwords->Set(serverName(), QStringLiteral("app"), SecretText(Password), true);
        QCOMPARE(m_store->Count(), 1);
        SqlService service(nullptr, *m_passwords);
        const std::exception_ptr failure = open(service, target(SqlSignIn::SqlLogin, true, QStringLiteral("App")));
        const auto error = as<SqlPasswordRequiredException>(failure);
        QVERIFY(error);
        QCOMPARE(error->message(),
                 QStringLiteral("SQL Server refused the password for App on %1. Enter it again.").arg(serverName()));
        QVERIFY(error->Refused());
        const auto inner = as<SqlException>(error->inner());
        QVERIFY(inner);
        QCOMPARE(inner->number().value_or(0), 18456);
        // Gone from memory and store.
        QVERIFY(m_store->Count() == 0);
        QVERIFY(!m_passwords->Get(serverName(), QStringLiteral("app")));
        QVERIFY(log().contains(
            QStringLiteral("[Sql] Opening Sales  on  %1  with a SQL login, trusting its certificate: SQL Server refused "
                           "the login's password (18456)")
                .arg(serverName())));
        // The next opening asks for the password without going to the server.
        const int connections = m_server->connectionCount();
        const auto again = as<SqlPasswordRequiredException>(open(service, target(SqlSignIn::SqlLogin, true, QStringLiteral("app"))));
        QVERIFY(again);
        QVERIFY(!again->Refused());
        QCOMPARE(m_server->connectionCount(), connections);
    }

    // A secret with nothing around it that a pattern would know, quoted by the server: in
    // the 18456 text when it was typed into the user box as well, or in a text of its own.
    void theLoginsPasswordIsMaskedWhereverTheServerQuotesIt_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("serverText");
        QTest::addColumn<QString>("shown");
        const QString secret = QStringLiteral("Zq7#unpatterned");
        QTest::newRow("typed into the user box too")
            << secret << QString() << QStringLiteral("SQL Server refused the password for *** on <server>. Enter it again.");
        QTest::newRow("quoted in a text of its own")
            << QStringLiteral("app") << QStringLiteral("The login app tried Zq7#unpatterned; the account is locked.")
            << QStringLiteral("The login app tried ***; the account is locked.");
    }

    void theLoginsPasswordIsMaskedWhereverTheServerQuotesIt()
    {
        QFETCH(QString, user);
        QFETCH(QString, serverText);
        QFETCH(QString, shown);
        const QString secret = QStringLiteral("Zq7#unpatterned");
        m_server->addLogin(QStringLiteral("someone-else"), QStringLiteral("x"));
        if (!serverText.isEmpty())
            m_server->queueLoginAnswer(TdsLoginAnswer::refuse({{18470, serverText, 14}}));
        m_passwords->Set(serverName(), user, SecretText::fromQString(secret), false);
        SqlService service(nullptr, *m_passwords);

        const std::exception_ptr failure = open(service, target(SqlSignIn::SqlLogin, true, user));

        QVERIFY(failure);
        QCOMPARE(Core::messageOf(failure), QString(shown).replace(QStringLiteral("<server>"), serverName()));
        QVERIFY2(!chainText(failure).contains(secret), qPrintable(chainText(failure)));
        QVERIFY(chainText(failure).contains(QStringLiteral("***")));
        QVERIFY2(!log().contains(secret), qPrintable(log()));
    }

    void otherLoginErrorsPassUnchanged()
    {
        // 4060 comes first, so this is not a refused password.
        m_passwords->Set(serverName(), QStringLiteral("app"), SecretText(Password), true);
        m_server->queueLoginAnswer(TdsLoginAnswer::databaseUnavailable(QStringLiteral("Sales"), QStringLiteral("app")));
        SqlService service(nullptr, *m_passwords);
        const auto error = as<SqlException>(open(service, target(SqlSignIn::SqlLogin, true, QStringLiteral("app"))));
        QVERIFY(error);
        QCOMPARE(error->number().value_or(0), 4060);
        QVERIFY(m_passwords->Get(serverName(), QStringLiteral("app")));
        QVERIFY(m_store->Removes().isEmpty());
        QVERIFY(log().contains(
            QStringLiteral("[Sql] Opening Sales  on  %1  with a SQL login, trusting its certificate after ").arg(serverName())));
    }

    void windowsSignInUsesTheIntegratedSignIn()
    {
        SqlService::UseIntegratedSignIn([] { return std::make_shared<FakeAuthenticator>(); });
        SqlService service(nullptr, *m_passwords);
        std::unique_ptr<SqlConnection> connection;
        QVERIFY(!open(service, target(SqlSignIn::Windows), &connection));
        const auto logins = m_server->logins();
        QCOMPARE(logins.size(), 1);
        QVERIFY(logins[0].integratedSecurity);
        QCOMPARE(logins[0].sspi, QByteArrayLiteral("NEGOTIATE-TOKEN"));
        QVERIFY(logins[0].userName.isEmpty() && !logins[0].passwordPresent);
    }

    void loginFailedForWindowsIsTheSqlErrorItself()
    {
        SqlService::UseIntegratedSignIn([] { return std::make_shared<FakeAuthenticator>(); });
        m_passwords->Set(serverName(), QStringLiteral("app"), SecretText(Password), true);
        m_server->queueLoginAnswer(TdsLoginAnswer::loginFailed(QStringLiteral("DOMAIN\\someone")));
        SqlService service(nullptr, *m_passwords);
        const std::exception_ptr failure = open(service, target(SqlSignIn::Windows, true, QStringLiteral("app")));
        QVERIFY(!as<SqlPasswordRequiredException>(failure));
        const auto error = as<SqlException>(failure);
        QVERIFY(error);
        QCOMPARE(error->number().value_or(0), 18456);
        QVERIFY(m_store->Removes().isEmpty());
        QVERIFY(m_passwords->Get(serverName(), QStringLiteral("app")));
    }

    void windowsSignInWithoutOneOnThisComputer()
    {
        SqlService service(nullptr, *m_passwords);
        const auto error = as<SqlException>(open(service, target(SqlSignIn::Windows)));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("Windows integrated sign-in is not available on this computer."));
        QCOMPARE(m_server->connectionCount(), 0);
    }

    void entraAsksTheCredentialForTheServersResource()
    {
        m_server->setFedAuthInfo(QStringLiteral("https://login.microsoftonline.com/72f988bf-tenant/"),
                                 QStringLiteral("https://database.windows.net/"));
        m_server->setExpectedAccessToken(QString::fromLatin1(Token));
        auto credential = std::make_shared<Testing::FakeCredential>(Token);
        credential->SetDelay(std::chrono::milliseconds(1));
        SqlService service(credential, *m_passwords);
        std::unique_ptr<SqlConnection> connection;
        QVERIFY(!open(service, target(SqlSignIn::Entra), &connection));
        QVERIFY(connection->isOpen());
        const auto requests = credential->Requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].Scopes, QStringList{QStringLiteral("https://database.windows.net/.default")});
        QCOMPARE(requests[0].TenantId.value_or(QString()), QStringLiteral("72f988bf-tenant"));
        QCOMPARE(m_server->logins().first().accessToken, QString::fromLatin1(Token));
        QVERIFY(log().contains(QStringLiteral("[Sql] Opened Sales  on  %1  with Entra, trusting its certificate in ")
                                   .arg(serverName())));
    }

    void entraWithoutCredentialFailsBeforeAnyTraffic()
    {
        SqlService service(nullptr, *m_passwords);
        const auto error = as<Core::InvalidOperationException>(open(service, target(SqlSignIn::Entra)));
        QVERIFY(error);
        QCOMPARE(error->message(),
                 QStringLiteral("Sign in to Tarnwell first. Entra sign-in to SQL and listing Azure databases need it."));
        QCOMPARE(m_server->connectionCount(), 0);
        std::optional<Core::InvalidOperationException> direct;
        try {
            service.GetCredential();
        } catch (const Core::InvalidOperationException &e) {
            direct = e;
        }
        QVERIFY(direct);
    }

    void credentialFailurePassesThroughAndIsLogged()
    {
        auto credential = std::make_shared<Testing::FakeCredential>(Token);
        credential->SetDelay(std::chrono::milliseconds(1));
        credential->FailWith(std::make_exception_ptr(Core::IOException(QStringLiteral("The sign-in service is down."))));
        SqlService service(credential, *m_passwords);
        const auto error = as<Core::IOException>(open(service, target(SqlSignIn::Entra)));
        QVERIFY(error);
        QCOMPARE(error->message(), QStringLiteral("The sign-in service is down."));
        QVERIFY(log().contains(QStringLiteral("[Sql] Opening Sales  on  %1  with Entra, trusting its certificate after ")
                                   .arg(serverName())));
        QVERIFY(log().contains(QStringLiteral("The sign-in service is down.")));
    }

    void untrustedCertificateIsACertificateProblem()
    {
        m_passwords->Set(serverName(), QStringLiteral("app"), SecretText(Password), false);
        SqlService service(nullptr, *m_passwords);
        const std::exception_ptr failure = open(service, target(SqlSignIn::SqlLogin, false, QStringLiteral("app")));
        QVERIFY(as<SqlException>(failure));
        QVERIFY(Sql::SqlErrors::IsCertificateProblem(failure));
        QVERIFY(m_server->logins().isEmpty());
        QVERIFY(log().contains(QStringLiteral("[Sql] Opening Sales  on  %1  with a SQL login after ").arg(serverName())));
    }

    void cancelledOpenPassesTheCancellationOn()
    {
        m_server->setConnectionFault(Testing::TdsConnectionFault::SilentOnLogin);
        m_passwords->Set(serverName(), QStringLiteral("app"), SecretText(Password), false);
        SqlService service(nullptr, *m_passwords);
        std::stop_source stop;
        QTimer::singleShot(200, [&stop] { stop.request_stop(); });
        QElapsedTimer timer;
        timer.start();
        const std::exception_ptr failure = open(service, target(SqlSignIn::SqlLogin, true, QStringLiteral("app")), nullptr,
                                                stop.get_token());
        QVERIFY(as<Core::OperationCanceledException>(failure));
        QVERIFY(timer.elapsed() < 10000);
    }

    void opensFromSeveralThreadsAtOnce()
    {
        m_server->setExpectedAccessToken(QString::fromLatin1(Token));
        auto credential = std::make_shared<Testing::FakeCredential>(Token);
        credential->SetDelay(std::chrono::milliseconds(1));
        SqlService service(credential, *m_passwords);
        constexpr int Threads = 4;
        std::atomic<int> opened{0};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < Threads; ++i) {
            threads.push_back(std::unique_ptr<QThread>(QThread::create([&] {
                std::optional<std::unique_ptr<SqlConnection>> connection;
                if (!settle(service.OpenAsync(target(SqlSignIn::Entra), {}), &connection) && (*connection)->isOpen())
                    ++opened;
            })));
            threads.back()->start();
        }
        for (auto &thread : threads)
            QVERIFY(thread->wait(60000));
        QCOMPARE(opened.load(), Threads);
        QCOMPARE(credential->Requests().size(), Threads);
    }
};

TARNWELL_TEST_MAIN(SqlServiceTest)
#include "SqlServiceTest.moc"
