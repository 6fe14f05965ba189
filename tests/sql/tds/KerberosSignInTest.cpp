#include "support/TestMain.h"
#include "support/fakes/MemorySecretStore.h"

#include "support/AwaitTask.h"
#include "TdsFailure.h"
#include "core/Errors.h"
#include "core/ISecretStore.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlService.h"
#include "sql/tds/GssapiAuthenticator.h"
#include "sql/tds/SqlConnection.h"
#include "sql/tds/SqlException.h"
#include "support/tds/TdsTestServer.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gssapi/gssapi.h>

using namespace Tarnwell;
using namespace Sql;
using namespace Sql::Tds;
using namespace Testing;

namespace {

constexpr auto Realm = "TARNWELL.TEST";

// The server's side of the exchange, as SQL Server does it: the service key comes from the
// keytab named by KRB5_KTNAME; a valid ticket of a principal without a login gets 18456.
class KeytabAcceptor final : public TdsSspiAcceptor
{
public:
    explicit KeytabAcceptor(QStringList logins) : m_logins(std::move(logins)) {}
    ~KeytabAcceptor() override
    {
        OM_uint32 minor = 0;
        if (m_context != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&minor, &m_context, GSS_C_NO_BUFFER);
    }

    TdsSspiStep accept(const QByteArray &clientToken) override
    {
        gss_buffer_desc in{std::size_t(clientToken.size()), const_cast<char *>(clientToken.constData())};
        gss_buffer_desc out{0, nullptr};
        gss_name_t source = GSS_C_NO_NAME;
        OM_uint32 minor = 0;
        const OM_uint32 major = gss_accept_sec_context(&minor, &m_context, GSS_C_NO_CREDENTIAL, &in,
                                                       GSS_C_NO_CHANNEL_BINDINGS, &source, nullptr, &out, nullptr,
                                                       nullptr, nullptr);
        TdsSspiStep step;
        step.token = QByteArray(static_cast<const char *>(out.value), qsizetype(out.length));
        gss_release_buffer(&minor, &out);
        if (GSS_ERROR(major)) {
            step.kind = TdsSspiStep::Kind::Refuse;
        } else if (major & GSS_S_CONTINUE_NEEDED) {
            step.kind = TdsSspiStep::Kind::Continue;
        } else {
            gss_buffer_desc text{0, nullptr};
            if (!GSS_ERROR(gss_display_name(&minor, source, &text, nullptr))) {
                step.principal = QString::fromUtf8(static_cast<const char *>(text.value), qsizetype(text.length));
                gss_release_buffer(&minor, &text);
            }
            step.kind = m_logins.contains(step.principal) ? TdsSspiStep::Kind::Accept : TdsSspiStep::Kind::Refuse;
        }
        if (source != GSS_C_NO_NAME)
            gss_release_name(&minor, &source);
        return step;
    }

private:
    QStringList m_logins;
    gss_ctx_id_t m_context = GSS_C_NO_CONTEXT;
};

QString tool(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

quint16 freeLoopbackPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

}

// Windows sign-in against a real MIT KDC on loopback: a temporary realm with the test
// server's service principal and two users, one of whom the server knows.
class KerberosSignInTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    std::unique_ptr<TdsTestServer> m_server;
    QProcess m_kdc;
    QByteArray m_password;
    std::unique_ptr<SqlPasswords> m_passwords;
    std::shared_ptr<Testing::MemorySecretStore> m_store = std::make_shared<Testing::MemorySecretStore>();

    QString file(const QString &name) const { return m_folder.filePath(name); }
    QString serverName() const { return QStringLiteral("localhost,%1").arg(m_server->port()); }
    QString user(const char *name) const { return QStringLiteral("%1@%2").arg(QLatin1String(name), QLatin1String(Realm)); }

    // kinit with the password, into a credential cache of its own.
    bool kinit(const QString &principal, const QString &cache)
    {
        QProcess process;
        process.start(tool(QStringLiteral("kinit")), {QStringLiteral("-c"), cache, principal});
        if (!process.waitForStarted(10000))
            return false;
        process.write(m_password + '\n');
        process.closeWriteChannel();
        return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    bool kdcListening(quint16 port)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (m_kdc.state() == QProcess::NotRunning)
                return false;
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(200))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    std::exception_ptr openWindows(const QString &cache, std::unique_ptr<SqlConnection> *opened = nullptr)
    {
        qputenv("KRB5CCNAME", cache.toUtf8());
        SqlService service(nullptr, *m_passwords);
        try {
            auto connection = Testing::awaitTask(
                service.OpenAsync(SqlTarget(serverName(), QStringLiteral("Sales"), SqlSignIn::Windows, true), {}));
            if (opened)
                *opened = std::move(connection);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        for (const char *name : {"kdb5_util", "kadmin.local", "krb5kdc", "kinit"}) {
            if (tool(QString::fromLatin1(name)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is missing: Kerberos sign-in tests need MIT krb5-kdc, "
                                                "krb5-admin-server and krb5-user.")
                                     .arg(QLatin1String(name))));
        }
        QVERIFY(m_folder.isValid());
        m_passwords = std::make_unique<SqlPasswords>(m_store);
        m_password = QByteArray::number(QRandomGenerator::system()->generate64(), 36)
                     + QByteArray::number(QRandomGenerator::system()->generate64(), 36);

        m_server = std::make_unique<TdsTestServer>();
        const QStringList logins{user("alice")};
        m_server->setSspiAcceptorFactory([logins] { return std::make_unique<KeytabAcceptor>(logins); });
        m_server->start();

        // A free port can be taken between the probe and the KDC's bind: try a few.
        const QString realmScript = QFINDTESTDATA("support/kdc/make-realm.sh");
        QVERIFY2(!realmScript.isEmpty(), "make-realm.sh not found");
        bool started = false;
        QString failure;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            const quint16 port = freeLoopbackPort();
            const QString dir = file(QStringLiteral("realm%1").arg(attempt));
            QVERIFY(QDir().mkpath(dir));
            QProcess make;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TARNWELL_KDC_PASSWORD"), QString::fromLatin1(m_password));
            make.setProcessEnvironment(environment);
            make.setProcessChannelMode(QProcess::MergedChannels);
            make.start(QStringLiteral("/bin/sh"), {realmScript, dir, QString::number(port),
                                                   QStringLiteral("MSSQLSvc/localhost:%1").arg(m_server->port()),
                                                   QStringLiteral("alice"), QStringLiteral("stranger")});
            if (!make.waitForFinished(60000) || make.exitCode() != 0) {
                failure = QStringLiteral("the realm could not be made: %1").arg(QString::fromLocal8Bit(make.readAll()));
                continue;
            }
            qputenv("KRB5_CONFIG", (dir + QStringLiteral("/krb5.conf")).toUtf8());
            qputenv("KRB5_KDC_PROFILE", (dir + QStringLiteral("/kdc.conf")).toUtf8());
            qputenv("KRB5_KTNAME", QStringLiteral("FILE:%1/service.keytab").arg(dir).toUtf8());
            qputenv("KRB5CCNAME", QStringLiteral("FILE:%1").arg(file(QStringLiteral("none.cc"))).toUtf8());
            m_kdc.setProcessChannelMode(QProcess::MergedChannels);
            m_kdc.start(tool(QStringLiteral("krb5kdc")), {QStringLiteral("-n")});
            started = m_kdc.waitForStarted(10000) && kdcListening(port);
            if (!started) {
                QFile log(dir + QStringLiteral("/kdc.log"));
                failure = QStringLiteral("the KDC did not start: %1 %2")
                              .arg(QString::fromLocal8Bit(m_kdc.readAll()),
                                   log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString());
                m_kdc.kill();
                m_kdc.waitForFinished(5000);
            }
        }
        if (!started)
            QSKIP(qPrintable(QStringLiteral("No Kerberos KDC could run here, so Kerberos sign-in is not tested: %1").arg(failure)));
        QVERIFY(kinit(QStringLiteral("alice"), QStringLiteral("FILE:%1").arg(file(QStringLiteral("alice.cc")))));
        QVERIFY(kinit(QStringLiteral("stranger"), QStringLiteral("FILE:%1").arg(file(QStringLiteral("stranger.cc")))));
        SqlService::UseIntegratedSignIn([] { return std::make_shared<GssapiAuthenticator>(); });
    }

    void cleanupTestCase()
    {
        SqlService::UseIntegratedSignIn({});
        if (m_server)
            m_server->stop();
        if (m_kdc.state() != QProcess::NotRunning) {
            m_kdc.terminate();
            if (!m_kdc.waitForFinished(5000)) {
                m_kdc.kill();
                m_kdc.waitForFinished(5000);
            }
        }
    }

    void init() { m_server->clearRecords(); }

    void windowsTargetOpensWithTheTicket()
    {
        std::unique_ptr<SqlConnection> connection;
        const std::exception_ptr error = openWindows(QStringLiteral("FILE:%1").arg(file(QStringLiteral("alice.cc"))), &connection);
        if (error) {
            const auto failure = sqlFailure(error);
            QFAIL(qPrintable(failure ? failure->message() : QStringLiteral("not a SQL error")));
        }
        QVERIFY(connection && connection->isOpen());
        QCOMPARE(connection->database(), QStringLiteral("Sales"));
        const auto logins = m_server->logins();
        QCOMPARE(logins.size(), 1);
        QVERIFY(logins[0].integratedSecurity);
        QVERIFY(logins[0].userName.isEmpty());
        QVERIFY(!logins[0].sspi.isEmpty());
        QCOMPARE(logins[0].integratedPrincipal, user("alice"));
        connection->close();
    }

    void withoutATicketSaysHowToGetOne_data()
    {
        QTest::addColumn<QString>("cache");
        QTest::newRow("no credential cache") << QStringLiteral("FILE:%1").arg(file(QStringLiteral("none.cc")));
        QTest::newRow("cache folder missing") << QStringLiteral("FILE:%1").arg(file(QStringLiteral("missing/x.cc")));
    }

    void withoutATicketSaysHowToGetOne()
    {
        QFETCH(QString, cache);
        const auto failure = sqlFailure(openWindows(cache));
        QVERIFY(failure);
        QCOMPARE(failure->message(), QStringLiteral("Windows sign-in needs a Kerberos ticket. Run kinit as the user who "
                                                    "signs in, then try again."));
        QCOMPARE(failure->kind(), SqlFailure::Setup);
        QVERIFY(!failure->number());
        // The ticket is needed before LOGIN7, so the server saw no login.
        QVERIFY(m_server->logins().isEmpty());
    }

    void principalWithoutLoginIsRefused()
    {
        const auto failure = sqlFailure(openWindows(QStringLiteral("FILE:%1").arg(file(QStringLiteral("stranger.cc")))));
        QVERIFY(failure);
        QCOMPARE(failure->number(), std::optional<int>(18456));
        QCOMPARE(failure->message(), QStringLiteral("Login failed for user '%1'.").arg(user("stranger")));
        const auto logins = m_server->logins();
        QCOMPARE(logins.size(), 1);
        QVERIFY(logins[0].integratedSecurity);
        QVERIFY(logins[0].integratedPrincipal.isEmpty());
    }

    void unregisteredServerNamesItsServicePrincipal()
    {
        // A second server whose service principal the realm does not have.
        TdsTestServer other;
        other.start();
        qputenv("KRB5CCNAME", QStringLiteral("FILE:%1").arg(file(QStringLiteral("alice.cc"))).toUtf8());
        SqlService service(nullptr, *m_passwords);
        const QString server = QStringLiteral("localhost,%1").arg(other.port());
        std::exception_ptr error;
        try {
            Testing::awaitTask(service.OpenAsync(SqlTarget(server, QStringLiteral("Sales"), SqlSignIn::Windows, true), {}));
        } catch (...) {
            error = std::current_exception();
        }
        const auto failure = sqlFailure(error);
        QVERIFY(failure);
        QCOMPARE(failure->message(),
                 QStringLiteral("Kerberos does not know the server's service principal name MSSQLSvc/localhost:%1, so "
                                "Windows sign-in cannot get a ticket for it. Ask the server's administrator to register it.")
                     .arg(other.port()));
        QVERIFY(other.logins().isEmpty());
    }

    void servicePrincipalNames_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("qualified name") << "MSSQLSvc/sql01.example.com:1433" << "MSSQLSvc/sql01.example.com:1433";
        QTest::newRow("address") << "MSSQLSvc/127.0.0.1:1433" << "MSSQLSvc/127.0.0.1:1433";
        QTest::newRow("named instance") << "MSSQLSvc/sql01.example.com:SALES" << "MSSQLSvc/sql01.example.com:SALES";
        QTest::newRow("localhost") << "MSSQLSvc/localhost:1433" << "MSSQLSvc/localhost:1433";
        QTest::newRow("not a service name") << "localhost" << "localhost";
    }

    void servicePrincipalNames()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QCOMPARE(GssapiAuthenticator::qualifiedServicePrincipalName(given), expected);
    }

    void aRealmInTheServerNameIsRefused()
    {
        GssapiAuthenticator authenticator;
        try {
            Testing::awaitTask(authenticator.initialTokenAsync(QStringLiteral("MSSQLSvc/evil@OTHER.REALM:1433"), {}));
            QFAIL("no failure");
        } catch (const SqlException &e) {
            QCOMPARE(e.kind(), SqlFailure::Setup);
            QVERIFY(e.message().contains(QStringLiteral("cannot be used as a Kerberos service principal name")));
        }
    }
};

TARNWELL_TEST_MAIN(KerberosSignInTest)
#include "KerberosSignInTest.moc"
