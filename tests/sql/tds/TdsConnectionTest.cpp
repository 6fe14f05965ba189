#include "support/TestMain.h"

#include "support/AwaitTask.h"
#include "TdsFailure.h"
#include "core/Errors.h"
#include "sql/tds/DataSource.h"
#include "sql/tds/Session.h"
#include "sql/tds/SqlCommand.h"
#include "sql/tds/SqlConnection.h"
#include "sql/tds/SqlDataReader.h"
#include "sql/tds/SqlException.h"
#include "support/tds/TdsBrowserResponder.h"
#include "support/tds/TdsTestServer.h"
#include "support/tls/TestCertificates.h"

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace Tarnwell;
using namespace Tarnwell::Sql::Tds;
using namespace Tarnwell::Testing;

Q_DECLARE_METATYPE(Tarnwell::Testing::TestCertificateKind)
Q_DECLARE_METATYPE(Tarnwell::Testing::TdsEncryption)

namespace {

template<typename E>
const E *as(const std::exception_ptr &error, E &storage)
{
    if (!error)
        return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        storage = e;
        return &storage;
    } catch (...) {
        return nullptr;
    }
}

bool innerIsCertificateRejection(const SqlException &error)
{
    try {
        std::rethrow_exception(error.inner());
    } catch (const TlsException &tls) {
        return tls.certificateRejected();
    } catch (...) {
        return false;
    }
}

}

class TdsConnectionTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestCertificates> m_certificates;

    std::unique_ptr<TdsTestServer> startServer(TestCertificateKind kind = TestCertificateKind::Trusted)
    {
        auto server = std::make_unique<TdsTestServer>();
        server->setTlsContext(m_certificates->serverContext(kind));
        server->start();
        return server;
    }

    SqlConnectionStringBuilder settingsFor(const TdsTestServer &server, const QString &host = QStringLiteral("localhost"))
    {
        SqlConnectionStringBuilder settings;
        settings.setDataSource(QStringLiteral("%1,%2").arg(host).arg(server.port()));
        settings.setInitialCatalog(QStringLiteral("Sales"));
        settings.setApplicationName(QStringLiteral("Tarnwell"));
        settings.setConnectTimeout(20);
        return settings;
    }

    std::unique_ptr<SqlConnection> connectionFor(const SqlConnectionStringBuilder &settings)
    {
        auto connection = std::make_unique<SqlConnection>(settings);
        connection->setExtraCertificateAuthorities(m_certificates->authority().certificatePath);
        connection->setCredential({QStringLiteral("app"), Core::SecretText("S3cret!pw")});
        return connection;
    }

private slots:
    void initTestCase() { m_certificates = std::make_unique<TestCertificates>(); }

    void certificates_data()
    {
        QTest::addColumn<TestCertificateKind>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("trust");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("CA-signed, name checked") << TestCertificateKind::Trusted << "localhost" << false << true;
        QTest::newRow("CA-signed, IP address checked") << TestCertificateKind::Trusted << "127.0.0.1" << false << true;
        QTest::newRow("self-signed refused") << TestCertificateKind::SelfSigned << "localhost" << false << false;
        QTest::newRow("self-signed trusted") << TestCertificateKind::SelfSigned << "localhost" << true << true;
        QTest::newRow("wrong name refused") << TestCertificateKind::WrongName << "localhost" << false << false;
        QTest::newRow("wrong name trusted") << TestCertificateKind::WrongName << "localhost" << true << true;
        QTest::newRow("wrong name refused by IP address") << TestCertificateKind::WrongName << "127.0.0.1" << false << false;
        QTest::newRow("expired refused") << TestCertificateKind::Expired << "127.0.0.1" << false << false;
    }

    void certificates()
    {
        QFETCH(TestCertificateKind, kind);
        QFETCH(QString, host);
        QFETCH(bool, trust);
        QFETCH(bool, accepted);
        auto server = startServer(kind);
        auto settings = settingsFor(*server, host);
        settings.setTrustServerCertificate(trust);
        auto connection = connectionFor(settings);
        const std::exception_ptr error = failureOf(connection->openAsync());
        if (accepted) {
            QVERIFY(!error);
            QVERIFY(connection->isOpen());
            QCOMPARE(server->logins().size(), 1);
            QVERIFY(server->logins().first().encrypted);
            QVERIFY(server->tlsErrors().isEmpty());
            return;
        }
        const auto failure = sqlFailure(error);
        QVERIFY(failure);
        QCOMPARE(failure->kind(), SqlFailure::Tls);
        QVERIFY(innerIsCertificateRejection(*failure));
        QVERIFY2(failure->message().contains(QStringLiteral("certificate")), qPrintable(failure->message()));
        QVERIFY(!failure->number());
        QVERIFY(server->logins().isEmpty()); // no LOGIN7, so no password, went out
        QVERIFY(!connection->isOpen());
    }

    // Connections share what they load from a trust file; a file changed on disk is read again,
    // so an authority taken out of it is no longer trusted by the next connection.
    void trustFileChangedOnDiskIsReadAgain()
    {
        auto server = startServer(TestCertificateKind::Trusted);
        TestCertificates other;
        QTemporaryDir folder;
        const QString trustFile = folder.filePath(QStringLiteral("trust.pem"));
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-100);
        auto writeTrust = [&](const QByteArray &pem, int step) {
            QFile file(trustFile);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(pem);
            QVERIFY(file.setFileTime(start.addSecs(step), QFileDevice::FileModificationTime));
        };
        auto opens = [&] {
            SqlConnection connection(settingsFor(*server, QStringLiteral("127.0.0.1")));
            connection.setExtraCertificateAuthorities(trustFile);
            connection.setCredential({QStringLiteral("app"), Core::SecretText("S3cret!pw")});
            return !failureOf(connection.openAsync());
        };
        writeTrust(m_certificates->authority().certificatePem, 1);
        QVERIFY(opens());
        QVERIFY(opens());
        writeTrust(other.authority().certificatePem, 2);
        QVERIFY(!opens());
        writeTrust(m_certificates->authority().certificatePem, 3);
        QVERIFY(opens());
    }

    // A later connection to the same server under the same trust resumes the TLS session of an
    // earlier one (no key exchange, no certificate again); another server or trust does not.
    void laterConnectionsResumeTheTlsSession()
    {
        auto server = startServer(TestCertificateKind::Trusted);
        auto other = startServer(TestCertificateKind::Trusted);
        auto opens = [&](TdsTestServer &to, bool trust) {
            auto settings = settingsFor(to, QStringLiteral("127.0.0.1"));
            settings.setTrustServerCertificate(trust);
            auto connection = connectionFor(settings);
            return !failureOf(connection->openAsync());
        };
        auto resumed = [](const TdsTestServer &on) {
            QList<bool> all;
            for (const TdsSessionRecord &session : on.sessions())
                all.append(session.tlsResumed);
            return all;
        };
        QVERIFY(opens(*server, false));
        QVERIFY(opens(*server, false));
        QVERIFY(opens(*server, true));
        QVERIFY(opens(*other, false));
        QCOMPARE(resumed(*server), (QList<bool>{false, true, false}));
        QCOMPARE(resumed(*other), QList<bool>{false});
    }

    void encryptionIsRequired_data()
    {
        QTest::addColumn<TdsEncryption>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("on") << TdsEncryption::On << true;
        QTest::newRow("required") << TdsEncryption::Required << true;
        QTest::newRow("off") << TdsEncryption::Off << false;
        QTest::newRow("not supported") << TdsEncryption::NotSupported << false;
    }

    // A server whose setting is off answers ON to a client that asks, and the whole session runs over TLS.
    void offServerEncryptsTheWholeSession()
    {
        auto server = startServer();
        server->setEncryption(TdsEncryption::Off);
        auto connection = connectionFor(settingsFor(*server));
        QVERIFY(!failureOf(connection->openAsync()));
        QVERIFY(server->logins().value(0).encrypted);
        QVERIFY(server->sessions().value(0).tls);
        QVERIFY(server->protocolErrors().isEmpty());
    }

    // The server sends each answer as it is, whatever the client asked.
    void encryptionIsRequired()
    {
        QFETCH(TdsEncryption, answer);
        QFETCH(bool, accepted);
        auto server = startServer();
        server->setEncryption(answer);
        server->setLiteralEncryptionAnswer(true);
        auto connection = connectionFor(settingsFor(*server));
        const std::exception_ptr error = failureOf(connection->openAsync());
        QCOMPARE(server->prelogins().size(), 1);
        QCOMPARE(int(server->prelogins().first().encryption), 1); // the client asks for encryption
        if (accepted) {
            QVERIFY(!error);
            return;
        }
        const auto failure = sqlFailure(error);
        QVERIFY(failure);
        QCOMPARE(failure->kind(), SqlFailure::Setup);
        QVERIFY2(failure->message().contains(QStringLiteral("does not offer encryption")), qPrintable(failure->message()));
        QVERIFY(server->logins().isEmpty());
        QVERIFY(server->protocolErrors().isEmpty());
    }

    void sqlLoginCarriesItsSettings()
    {
        auto server = startServer();
        server->addLogin(QStringLiteral("app"), QStringLiteral("S3cret!pw"));
        server->setDatabases({QStringLiteral("Sales")});
        server->setProductVersion(QStringLiteral("16.0.4135.4"), QStringLiteral("Developer Edition"));
        auto connection = connectionFor(settingsFor(*server));
        QSignalSpy infos(connection.get(), &SqlConnection::infoMessage);
        Testing::awaitTask(connection->openAsync());
        QVERIFY(connection->isOpen());
        QCOMPARE(connection->database(), QStringLiteral("Sales"));
        QVERIFY(!connection->serverVersion().isEmpty());
        const TdsLoginRecord login = server->logins().first();
        QCOMPARE(login.userName, QStringLiteral("app"));
        QCOMPARE(login.password, QStringLiteral("S3cret!pw"));
        QCOMPARE(login.appName, QStringLiteral("Tarnwell"));
        QCOMPARE(login.database, QStringLiteral("Sales"));
        QCOMPARE(login.tdsVersion, 0x74000004u);
        QCOMPARE(login.packetSize, 8000u);
        QVERIFY(login.encrypted);
        QVERIFY(!login.fedAuth);
        QVERIFY(server->protocolErrors().isEmpty());
        connection->close();
        QVERIFY(!connection->isOpen());
        QVERIFY(server->waitUntil([&] { return server->openConnectionCount() == 0; }));
    }

    void refusedLogins_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database");
        QTest::addColumn<int>("number");
        QTest::newRow("wrong password") << "wrong" << "Sales" << 18456;
        QTest::newRow("unknown database") << "S3cret!pw" << "Nowhere" << 4060;
    }

    void refusedLogins()
    {
        QFETCH(QString, password);
        QFETCH(QString, database);
        QFETCH(int, number);
        auto server = startServer();
        server->addLogin(QStringLiteral("app"), QStringLiteral("S3cret!pw"));
        server->setDatabases({QStringLiteral("Sales")});
        auto settings = settingsFor(*server);
        settings.setInitialCatalog(database);
        auto connection = connectionFor(settings);
        connection->setCredential({QStringLiteral("app"), Core::SecretText(password.toStdString())});
        const auto failure = sqlFailure(failureOf(connection->openAsync()));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), SqlFailure::Server);
        QCOMPARE(failure->number(), std::optional<int>(number));
        QVERIFY(failure->errors().first().severity > 10);
        QVERIFY(!failure->message().contains(password));
        QVERIFY(!connection->isOpen());
    }

    void accessTokenFromTheCallback()
    {
        auto server = startServer();
        server->setExpectedAccessToken(QStringLiteral("eyJ0.token"));
        server->setFedAuthInfo(QStringLiteral("https://login.microsoftonline.com/contoso"), QStringLiteral("https://database.windows.net/"));
        auto connection = std::make_unique<SqlConnection>(settingsFor(*server));
        connection->setExtraCertificateAuthorities(m_certificates->authority().certificatePath);
        QStringList asked;
        connection->setAccessTokenCallback([&](const QString &spn, const QString &sts, std::stop_token) -> QCoro::Task<Core::SecretText> {
            asked << spn << sts;
            co_return Core::SecretText("eyJ0.token");
        });
        Testing::awaitTask(connection->openAsync());
        QVERIFY(connection->isOpen());
        QCOMPARE(asked, (QStringList{"https://database.windows.net/", "https://login.microsoftonline.com/contoso"}));
        QVERIFY(server->prelogins().first().fedAuthRequiredSent);
        const TdsLoginRecord login = server->logins().first();
        QVERIFY(login.fedAuth);
        QCOMPARE(int(login.fedAuthLibrary), 2);
        QVERIFY(login.fedAuthEcho);
        QCOMPARE(login.accessToken, QStringLiteral("eyJ0.token"));
        QVERIFY(!login.passwordPresent);
        QVERIFY(server->protocolErrors().isEmpty());
    }

    void accessTokenOnlyForSqlResources_data()
    {
        QTest::addColumn<QString>("spn");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("public cloud") << "https://database.windows.net/" << true;
        QTest::newRow("without slash, other case") << "HTTPS://Database.Windows.Net" << true;
        QTest::newRow("china") << "https://database.chinacloudapi.cn/" << true;
        QTest::newRow("us government") << "https://database.usgovcloudapi.net" << true;
        QTest::newRow("germany") << "https://database.cloudapi.de/" << true;
        QTest::newRow("graph") << "https://graph.microsoft.com/" << false;
        QTest::newRow("look-alike host") << "https://database.windows.net.evil.example/" << false;
        QTest::newRow("path added") << "https://database.windows.net/other" << false;
        QTest::newRow("plain http") << "http://database.windows.net/" << false;
    }

    void accessTokenOnlyForSqlResources()
    {
        QFETCH(QString, spn);
        QFETCH(bool, allowed);
        QCOMPARE(isAllowedAccessTokenResource(spn), allowed);
        if (allowed)
            return;
        auto server = startServer();
        server->setFedAuthInfo(QStringLiteral("https://login.microsoftonline.com/common"), spn);
        auto connection = std::make_unique<SqlConnection>(settingsFor(*server));
        connection->setExtraCertificateAuthorities(m_certificates->authority().certificatePath);
        bool called = false;
        connection->setAccessTokenCallback([&](const QString &, const QString &, std::stop_token) -> QCoro::Task<Core::SecretText> {
            called = true;
            co_return Core::SecretText("token");
        });
        const auto failure = sqlFailure(failureOf(connection->openAsync()));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), SqlFailure::Setup);
        QVERIFY2(failure->message().contains(spn), qPrintable(failure->message()));
        QVERIFY(!called);
    }

    void callbackExceptionsPassThroughUnchanged()
    {
        auto server = startServer();
        auto connection = std::make_unique<SqlConnection>(settingsFor(*server));
        connection->setExtraCertificateAuthorities(m_certificates->authority().certificatePath);
        connection->setAccessTokenCallback([](const QString &, const QString &, std::stop_token) -> QCoro::Task<Core::SecretText> {
            throw Core::AccessDeniedException(QStringLiteral("Sign in to Tarnwell first."));
            co_return Core::SecretText();
        });
        Core::AccessDeniedException caught(QString{});
        QVERIFY(as(failureOf(connection->openAsync()), caught));
        QCOMPARE(caught.message(), QStringLiteral("Sign in to Tarnwell first."));
        QVERIFY(!connection->isOpen());
    }

    void slowCallbackIsBoundByTheConnectTimeout()
    {
        auto server = startServer();
        auto settings = settingsFor(*server);
        settings.setConnectTimeout(2);
        auto connection = std::make_unique<SqlConnection>(settings);
        connection->setExtraCertificateAuthorities(m_certificates->authority().certificatePath);
        auto sawStop = std::make_shared<bool>(false);
        connection->setAccessTokenCallback([sawStop](const QString &, const QString &, std::stop_token token) -> QCoro::Task<Core::SecretText> {
            while (!token.stop_requested()) {
                QTimer timer;
                timer.start(20);
                co_await qCoro(timer).waitForTimeout();
            }
            *sawStop = true;
            co_return Core::SecretText("late");
        });
        QElapsedTimer clock;
        clock.start();
        const auto failure = sqlFailure(failureOf(connection->openAsync()));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), SqlFailure::Timeout);
        QVERIFY(clock.elapsed() < 10000);
        QTRY_VERIFY(*sawStop);
    }

    void routingReconnectsToTheNamedServer()
    {
        auto target = startServer();
        auto gateway = startServer();
        gateway->setRouting(TdsRoute{QStringLiteral("localhost"), target->port()});
        target->addBatch(QStringLiteral("SELECT 1"), TdsResponse().rows({{TdsColumn::integer(QStringLiteral("n"))}, {{1}}}));
        auto connection = connectionFor(settingsFor(*gateway));
        Testing::awaitTask(connection->openAsync());
        QCOMPARE(gateway->logins().size(), 1);
        QCOMPARE(target->logins().size(), 1);
        QVERIFY(target->logins().first().encrypted);
        QCOMPARE(target->logins().first().password, QStringLiteral("S3cret!pw"));
        SqlCommand command(*connection, QStringLiteral("SELECT 1"));
        auto reader = Testing::awaitTask(command.executeReaderAsync());
        QVERIFY(Testing::awaitTask(reader->readAsync()));
        QCOMPARE(std::get<std::int64_t>(reader->value(0)), 1);
        QCOMPARE(target->batchTexts(), QStringList{"SELECT 1"});
    }

    void endlessRoutingStops()
    {
        auto gateway = startServer();
        gateway->setRouting(TdsRoute{QStringLiteral("localhost"), gateway->port()});
        auto connection = connectionFor(settingsFor(*gateway));
        const auto failure = sqlFailure(failureOf(connection->openAsync()));
        QVERIFY(failure);
        QVERIFY2(failure->message().contains(QStringLiteral("redirected")), qPrintable(failure->message()));
        QCOMPARE(gateway->logins().size(), Session::MaxRoutingHops + 1);
    }

    void namedInstanceAsksTheBrowser()
    {
        auto server = startServer();
        TdsBrowserResponder browser;
        browser.addInstance(QStringLiteral("SQLEXPRESS"), server->port());
        browser.start();
        SqlConnectionStringBuilder settings = settingsFor(*server);
        settings.setDataSource(QStringLiteral("tcp:localhost\\sqlexpress"));
        auto connection = connectionFor(settings);
        connection->setBrowserPort(browser.port());
        Testing::awaitTask(connection->openAsync());
        QVERIFY(connection->isOpen());
        QVERIFY(browser.requests().contains(QStringLiteral("sqlexpress")));
        QCOMPARE(server->prelogins().first().instance, QStringLiteral("sqlexpress"));
    }

    void unknownInstanceFails()
    {
        TdsBrowserResponder browser;
        browser.start();
        SqlConnectionStringBuilder settings;
        settings.setDataSource(QStringLiteral("127.0.0.1\\NOPE"));
        settings.setConnectTimeout(2);
        auto connection = std::make_unique<SqlConnection>(settings);
        connection->setCredential({QStringLiteral("app"), Core::SecretText("x")});
        connection->setBrowserPort(browser.port());
        const auto failure = sqlFailure(failureOf(connection->openAsync()));
        QVERIFY(failure);
        QVERIFY(failure->kind() == SqlFailure::Timeout || failure->kind() == SqlFailure::Network);
    }

    void networkFailures_data()
    {
        QTest::addColumn<QString>("dataSource");
        QTest::addColumn<QString>("expected");
        QTest::newRow("refused") << "127.0.0.1,1" << "Could not connect to 127.0.0.1, port 1";
        QTest::newRow("unknown host") << "no-such-host.invalid" << "could not be found";
    }

    void networkFailures()
    {
        QFETCH(QString, dataSource);
        QFETCH(QString, expected);
        SqlConnectionStringBuilder settings;
        settings.setDataSource(dataSource);
        settings.setConnectTimeout(20);
        SqlConnection connection(settings);
        connection.setCredential({QStringLiteral("app"), Core::SecretText("x")});
        const auto failure = sqlFailure(failureOf(connection.openAsync()));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), SqlFailure::Network);
        QVERIFY2(failure->message().contains(expected), qPrintable(failure->message()));
        QVERIFY(!failure->number());
        QCOMPARE(Core::typeNameOf(*failure), QStringLiteral("Tarnwell::Sql::Tds::SqlException"));
        bool ioCause = false;
        try {
            std::rethrow_exception(failure->inner());
        } catch (const Core::IOException &) {
            ioCause = true;
        } catch (...) {
        }
        QVERIFY(ioCause);
    }

    void faultsDuringOpen_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("kind");
        QTest::newRow("silent at PRELOGIN") << int(TdsConnectionFault::SilentOnPrelogin) << int(SqlFailure::Timeout);
        QTest::newRow("silent at LOGIN7") << int(TdsConnectionFault::SilentOnLogin) << int(SqlFailure::Timeout);
        QTest::newRow("closed at PRELOGIN") << int(TdsConnectionFault::CloseOnPrelogin) << int(SqlFailure::Network);
        QTest::newRow("closed in the handshake") << int(TdsConnectionFault::CloseDuringHandshake) << int(SqlFailure::Network);
        QTest::newRow("closed at LOGIN7") << int(TdsConnectionFault::CloseOnLogin) << int(SqlFailure::Network);
        QTest::newRow("garbage at PRELOGIN") << int(TdsConnectionFault::GarbageOnPrelogin) << int(SqlFailure::Protocol);
    }

    void faultsDuringOpen()
    {
        QFETCH(int, fault);
        QFETCH(int, kind);
        auto server = startServer();
        server->setConnectionFault(TdsConnectionFault(fault));
        auto settings = settingsFor(*server);
        settings.setConnectTimeout(2);
        auto connection = connectionFor(settings);
        QElapsedTimer clock;
        clock.start();
        const auto failure = sqlFailure(failureOf(connection->openAsync()));
        QVERIFY(failure);
        QCOMPARE(int(failure->kind()), kind);
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(!connection->isOpen());
    }

    void stopWhileOpening()
    {
        auto server = startServer();
        server->setConnectionFault(TdsConnectionFault::SilentOnLogin);
        auto connection = connectionFor(settingsFor(*server));
        std::stop_source stop;
        QTimer::singleShot(200, [&] { stop.request_stop(); });
        Core::OperationCanceledException caught(QString{});
        QVERIFY(as(failureOf(connection->openAsync(stop.get_token())), caught));
        QVERIFY(!connection->isOpen());
    }

    void noSignInIsASetupError()
    {
        SqlConnectionStringBuilder settings;
        settings.setDataSource(QStringLiteral("localhost"));
        SqlConnection connection(settings);
        const auto failure = sqlFailure(failureOf(connection.openAsync()));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), SqlFailure::Setup);
        settings.setIntegratedSecurity(true);
        SqlConnection integrated(settings);
        const auto noKerberos = sqlFailure(failureOf(integrated.openAsync()));
        QVERIFY(noKerberos);
        QCOMPARE(noKerberos->message(), QStringLiteral("Windows integrated sign-in is not available on this computer."));
    }

    void integratedSignInUsesTheAuthenticator()
    {
        struct FakeAuthenticator : IntegratedAuthenticator
        {
            QString spn;
            QCoro::Task<QByteArray> initialTokenAsync(const QString &servicePrincipalName, std::stop_token) override
            {
                spn = servicePrincipalName;
                co_return QByteArray("NTLMSSP-first");
            }
            QCoro::Task<QByteArray> continueAsync(const QByteArray &, std::stop_token) override { co_return QByteArray(); }
        };
        auto server = startServer();
        auto settings = settingsFor(*server);
        settings.setIntegratedSecurity(true);
        SqlConnection connection(settings);
        connection.setExtraCertificateAuthorities(m_certificates->authority().certificatePath);
        auto authenticator = std::make_shared<FakeAuthenticator>();
        connection.setIntegratedAuthenticator(authenticator);
        Testing::awaitTask(connection.openAsync());
        QCOMPARE(authenticator->spn, QStringLiteral("MSSQLSvc/localhost:%1").arg(server->port()));
        QVERIFY(server->logins().first().integratedSecurity);
        QCOMPARE(server->logins().first().sspi, QByteArray("NTLMSSP-first"));
    }

    void integratedSignInExchangesTokens_data()
    {
        QTest::addColumn<bool>("proofAccepted");
        QTest::newRow("server's proof checked") << true;
        QTest::newRow("server's proof refused") << false;
    }

    void integratedSignInExchangesTokens()
    {
        QFETCH(bool, proofAccepted);
        struct Acceptor : TdsSspiAcceptor
        {
            TdsSspiStep accept(const QByteArray &token) override
            {
                if (token == "first")
                    return {TdsSspiStep::Kind::Continue, "challenge", {}};
                if (token == "response")
                    return {TdsSspiStep::Kind::Accept, "proof", QStringLiteral("CORP\\app")};
                return {};
            }
        };
        struct Authenticator : IntegratedAuthenticator
        {
            bool proofAccepted = true;
            QList<QByteArray> seen;
            QCoro::Task<QByteArray> initialTokenAsync(const QString &, std::stop_token) override { co_return QByteArray("first"); }
            QCoro::Task<QByteArray> continueAsync(const QByteArray &challenge, std::stop_token) override
            {
                seen.append(challenge);
                if (challenge == "proof" && !proofAccepted)
                    throw Core::AccessDeniedException(QStringLiteral("The server did not prove who it is."));
                co_return challenge == "challenge" ? QByteArray("response") : QByteArray();
            }
        };
        auto server = startServer();
        server->setSspiAcceptorFactory([] { return std::make_unique<Acceptor>(); });
        auto settings = settingsFor(*server);
        settings.setIntegratedSecurity(true);
        SqlConnection connection(settings);
        connection.setExtraCertificateAuthorities(m_certificates->authority().certificatePath);
        auto authenticator = std::make_shared<Authenticator>();
        authenticator->proofAccepted = proofAccepted;
        connection.setIntegratedAuthenticator(authenticator);
        const std::exception_ptr error = failureOf(connection.openAsync());
        QCOMPARE(authenticator->seen, (QList<QByteArray>{"challenge", "proof"}));
        QCOMPARE(connection.isOpen(), proofAccepted);
        Core::AccessDeniedException refused(QString{});
        QCOMPARE(bool(as(error, refused)), !proofAccepted);
    }

    void dataSourceForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // host|port|instance, or "error"
        QTest::newRow("host") << "db.example.com" << "db.example.com|1433|";
        QTest::newRow("host and port") << "db.example.com,1500" << "db.example.com|1500|";
        QTest::newRow("tcp prefix") << "tcp:db.example.com,1500" << "db.example.com|1500|";
        QTest::newRow("TCP prefix, blanks") << " TCP: db , 1500 " << "db|1500|";
        QTest::newRow("instance") << "db\\SQLEXPRESS" << "db|browser|SQLEXPRESS";
        QTest::newRow("instance and port") << "db\\SQLEXPRESS,1600" << "db|1600|SQLEXPRESS";
        QTest::newRow("dot") << "." << "localhost|1433|";
        QTest::newRow("dot instance") << ".\\SQL2022" << "localhost|browser|SQL2022";
        QTest::newRow("(local)") << "(local)" << "localhost|1433|";
        QTest::newRow("IPv6 in brackets") << "[::1],1433" << "::1|1433|";
        QTest::newRow("IPv6 bare") << "::1" << "::1|1433|";
        QTest::newRow("Azure") << "tcp:srv.database.windows.net,1433" << "srv.database.windows.net|1433|";
        QTest::newRow("named pipes") << "np:db" << "error";
        QTest::newRow("shared memory") << "lpc:." << "error";
        QTest::newRow("admin") << "admin:db" << "error";
        QTest::newRow("localdb") << "(localdb)\\MSSQLLocalDB" << "error";
        QTest::newRow("port not a number") << "db,abc" << "error";
        QTest::newRow("port out of range") << "db,70000" << "error";
        QTest::newRow("port zero") << "db,0" << "error";
        QTest::newRow("empty") << "  " << "error";
        QTest::newRow("empty instance") << "db\\" << "error";
        QTest::newRow("no host") << ",1433" << "error";
    }

    void dataSourceForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        try {
            const DataSource source = DataSource::parse(text);
            const QString port = source.needsBrowser() ? QStringLiteral("browser") : QString::number(source.portOrDefault());
            QCOMPARE(QStringLiteral("%1|%2|%3").arg(source.host, port, source.instance), expected);
        } catch (const SqlException &error) {
            QCOMPARE(QStringLiteral("error"), expected);
            QCOMPARE(error.kind(), SqlFailure::Setup);
            QVERIFY(!error.message().isEmpty());
        }
    }

    void connectionStrings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // toString(), or "error"
        QTest::newRow("all keywords")
            << "Data Source=db,1500;Initial Catalog=Sales;Encrypt=Mandatory;Trust Server Certificate=true;"
               "Integrated Security=false;Application Name=Tarnwell;Connect Timeout=60;Packet Size=4096"
            << "Data Source=db,1500;Initial Catalog=Sales;Encrypt=Mandatory;Trust Server Certificate=True;"
               "Integrated Security=False;Application Name=Tarnwell;Connect Timeout=60;Packet Size=4096";
        QTest::newRow("synonyms and case")
            << "server=db;DATABASE=x;TrustServerCertificate=yes;Trusted_Connection=SSPI;app=a;timeout=0"
            << "Data Source=db;Initial Catalog=x;Encrypt=Mandatory;Trust Server Certificate=True;Integrated Security=True;"
               "Application Name=a;Connect Timeout=0;Packet Size=8000";
        QTest::newRow("quoted values")
            << "Data Source=db;Initial Catalog=\"we;ird\"\"name\";Application Name='it''s'"
            << "Data Source=db;Initial Catalog=\"we;ird\"\"name\";Encrypt=Mandatory;Trust Server Certificate=False;"
               "Integrated Security=False;Application Name=\"it's\";Connect Timeout=15;Packet Size=8000";
        QTest::newRow("blanks kept inside quotes")
            << "Data Source=db;Initial Catalog=\"  Sales \";Application Name=' two  words '"
            << "Data Source=db;Initial Catalog=\"  Sales \";Encrypt=Mandatory;Trust Server Certificate=False;"
               "Integrated Security=False;Application Name=\" two  words \";Connect Timeout=15;Packet Size=8000";
        QTest::newRow("blanks around plain values dropped")
            << "Data Source=  db  ; Initial Catalog = Sales ;Application Name= a b "
            << "Data Source=db;Initial Catalog=Sales;Encrypt=Mandatory;Trust Server Certificate=False;"
               "Integrated Security=False;Application Name=a b;Connect Timeout=15;Packet Size=8000";
        QTest::newRow("encryption off") << "Data Source=db;Encrypt=false" << "error";
        QTest::newRow("optional encryption") << "Data Source=db;Encrypt=Optional" << "error";
        QTest::newRow("password") << "Data Source=db;Password=x" << "error";
        QTest::newRow("user id") << "Data Source=db;User ID=sa" << "error";
        QTest::newRow("unknown keyword") << "Data Source=db;Pooling=false" << "error";
        QTest::newRow("bad number") << "Data Source=db;Connect Timeout=soon" << "error";
        QTest::newRow("packet size out of range") << "Data Source=db;Packet Size=100" << "error";
        QTest::newRow("unterminated quote") << "Data Source=\"db" << "error";
        QTest::newRow("keyword without value") << "Data Source" << "error";
    }

    void connectionStrings()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        try {
            const SqlConnectionStringBuilder builder(text);
            QCOMPARE(builder.toString(), expected);
            QCOMPARE(SqlConnectionStringBuilder(builder.toString()), builder);
        } catch (const Core::ArgumentException &error) {
            QCOMPARE(QStringLiteral("error"), expected);
            QVERIFY(!error.message().contains(QStringLiteral("x;")));
        }
    }

    void worksFromAWorkerThread()
    {
        auto server = startServer();
        server->addBatch(QStringLiteral("SELECT 7"), TdsResponse().rows({{TdsColumn::integer(QStringLiteral("n"))}, {{7}}}));
        const SqlConnectionStringBuilder settings = settingsFor(*server);
        const QString ca = m_certificates->authority().certificatePath;
        std::atomic<std::int64_t> seen{0};
        std::atomic<bool> finished{false};
        QThread *thread = QThread::create([&] {
            SqlConnection connection(settings);
            connection.setExtraCertificateAuthorities(ca);
            connection.setCredential({QStringLiteral("app"), Core::SecretText("S3cret!pw")});
            auto work = [&]() -> QCoro::Task<void> {
                co_await connection.openAsync();
                SqlCommand command(connection, QStringLiteral("SELECT 7"));
                auto reader = co_await command.executeReaderAsync();
                const bool read = co_await reader->readAsync();
                if (read)
                    seen = std::get<std::int64_t>(reader->value(0));
                co_await reader->closeAsync();
            };
            try {
                Testing::awaitTask(work());
            } catch (const std::exception &e) {
                qWarning() << "the worker failed:" << Core::messageOf(e);
            }
            finished = true;
        });
        thread->start();
        QVERIFY(thread->wait(30000));
        delete thread;
        QVERIFY(finished);
        QCOMPARE(seen.load(), 7);
    }
};

TARNWELL_TEST_MAIN(TdsConnectionTest)
#include "TdsConnectionTest.moc"
