#include "TarnwellConfig.h"
#include "core/Errors.h"
#include "core/ISecretStore.h"
#include "core/resources/ResourceGraphService.h"
#include "sql/SqlPasswordRequiredException.h"
#include "sql/SqlService.h"
#include "sql/tds/SqlException.h"
#include "support/TaskOutcome.h"
#include "support/TestMain.h"
#include "support/fakes/FakeCredential.h"
#include "support/fakes/MemorySecretStore.h"
#include "support/http/HttpTestServer.h"
#include "support/tds/TdsTestServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QTimer>

#include <boost/json/parse.hpp>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>

using namespace Tarnwell::Core;
using namespace Tarnwell::Core::Identity;
using namespace Tarnwell::Core::Resources;
using namespace Tarnwell::Sql;
using namespace Tarnwell::Testing;
using namespace std::chrono_literals;
namespace json = boost::json;

namespace {

const QByteArray GraphPath = "/providers/Microsoft.ResourceGraph/resources";

// The Azure listing's query, seven lines joined by CR LF.
const QString AzureQuery = QStringLiteral(
    "resources\r\n"
    "| where type =~ \"microsoft.sql/servers/databases\" and name !~ \"master\"\r\n"
    "| extend serverId = tolower(tostring(split(id, \"/databases/\")[0]))\r\n"
    "| join kind=leftouter (resources | where type =~ \"microsoft.sql/servers\" | project serverId = tolower(id), "
    "serverName = name, serverHost = tostring(properties.fullyQualifiedDomainName)) on serverId\r\n"
    "| join kind=leftouter (resourcecontainers | where type =~ \"microsoft.resources/subscriptions\" | project "
    "subscriptionId, subscriptionName = name) on subscriptionId\r\n"
    "| project id, name, serverName, serverHost, location, resourceGroup, subscriptionId, subscriptionName, "
    "tenantId, serviceObjective = tostring(properties.currentServiceObjectiveName)\r\n"
    "| order by serverName asc, name asc");

// The query text a page request carried.
QString SentQuery(const HttpTestRequest &request)
{
    const json::value body = json::parse(std::string_view(request.body.constData(), std::size_t(request.body.size())));
    const json::string &query = body.at("query").as_string();
    return QString::fromUtf8(query.data(), qsizetype(query.size()));
}

// What the service sends to list the databases and to test a connection.
const QString &CatalogueQuery = TdsCatalogueQuery;
const QString &TestQuery = TdsConnectionTestQuery;

}

class SqlServiceDiscoveryTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SqlPasswords> m_passwords;
    std::unique_ptr<TdsTestServer> m_tds;

    QString server() const { return QStringLiteral("127.0.0.1,%1").arg(m_tds->port()); }

    SqlTarget sqlLogin(const QString &database) const
    {
        return SqlTarget(server(), database, SqlSignIn::SqlLogin, true, QStringLiteral("ada"));
    }

    // Waits until the server has no open connection left, and says whether every session
    // it saw is closed.
    bool everyConnectionClosed() const
    {
        const bool none = m_tds->waitUntil([this] { return m_tds->openConnectionCount() == 0; }, 10000);
        for (const TdsSessionRecord &session : m_tds->sessions())
            if (session.open)
                return false;
        return none;
    }

private slots:
    void init()
    {
        m_passwords = std::make_unique<SqlPasswords>(std::make_shared<Tarnwell::Testing::MemorySecretStore>());
        m_tds = std::make_unique<TdsTestServer>();
        m_tds->addLogin(QStringLiteral("ada"), QStringLiteral("pa55-word"));
        m_tds->setServerName(QStringLiteral("TESTSQL"));
        m_tds->setProductVersion(QStringLiteral("16.0.4135.4"), QStringLiteral("Developer Edition (64-bit)"));
        m_tds->start();
        m_passwords->Set(server(), QStringLiteral("ada"), SecretText("pa55-word"), false);
    }

    void cleanup()
    {
        m_tds.reset();
        m_passwords.reset();
    }

    // ---- Reading rows ------------------------------------------------------------------

    void getTextReadsOnlyStrings_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QByteArray(R"({"location":"westeurope"})") << QStringLiteral("westeurope");
        QTest::newRow("empty text") << QByteArray(R"({"location":""})") << QString();
        QTest::newRow("unicode") << QByteArray(R"({"location":"K\u00f8benhavn"})") << QStringLiteral("København");
        QTest::newRow("missing") << QByteArray(R"({"name":"x"})") << QString();
        QTest::newRow("other letter case") << QByteArray(R"({"Location":"westeurope"})") << QString();
        QTest::newRow("null") << QByteArray(R"({"location":null})") << QString();
        QTest::newRow("number") << QByteArray(R"({"location":42})") << QString();
        QTest::newRow("object") << QByteArray(R"({"location":{"name":"x"}})") << QString();
        QTest::newRow("row not an object") << QByteArray(R"(["location"])") << QString();
    }

    void getTextReadsOnlyStrings()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, expected);
        const json::value parsed = json::parse(std::string_view(row.constData(), std::size_t(row.size())));
        QCOMPARE(SqlService::GetText(parsed, "location"), expected);
    }

    void serverNameFromId_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("database id") << QStringLiteral("/subscriptions/s/resourceGroups/g/providers/Microsoft.Sql/servers/sql-one/databases/db")
                                     << QStringLiteral("sql-one");
        QTest::newRow("capitals") << QStringLiteral("/subscriptions/s/providers/Microsoft.Sql/SERVERS/Sql-Two/databases/db")
                                  << QStringLiteral("Sql-Two");
        QTest::newRow("server id") << QStringLiteral("/subscriptions/s/providers/Microsoft.Sql/servers/last") << QStringLiteral("last");
        QTest::newRow("nothing after") << QStringLiteral("/providers/Microsoft.Sql/servers/") << QString();
        QTest::newRow("no servers") << QStringLiteral("/subscriptions/s/providers/Microsoft.Sql/managedInstances/mi/databases/db")
                                    << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void serverNameFromId()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        QCOMPARE(SqlService::ServerNameFromId(id), expected);
    }

    // ---- Azure listing -----------------------------------------------------------------

    void azureListingTurnsRowsIntoDatabases()
    {
        HttpTestServer graph;
        graph.once("POST", GraphPath, HttpTestResponse::json(200, R"({"data":[
            {"id":"/subscriptions/s1/resourceGroups/rg/providers/Microsoft.Sql/servers/alpha/databases/Orders","name":"Orders",
             "serverName":"alpha","serverHost":"alpha.database.example","location":"westeurope","resourceGroup":"rg",
             "subscriptionId":"s1","subscriptionName":"Production","tenantId":"t1","serviceObjective":"S0","extra":1},
            {"id":"/subscriptions/s1/resourceGroups/rg/providers/Microsoft.Sql/servers/beta/databases/Stock","name":"Stock",
             "serverName":"beta","serverHost":"","location":null,"resourceGroup":"rg","subscriptionId":"s1",
             "subscriptionName":null,"tenantId":"t1","serviceObjective":"GP_S_Gen5_1"}
            ],"$skipToken":"next"})"));
        graph.once("POST", GraphPath, HttpTestResponse::json(200, R"({"data":[
            {"id":"/subscriptions/s2/resourceGroups/old/providers/Microsoft.Sql/SERVERS/Gamma/databases/Legacy","name":"Legacy",
             "location":7,"resourceGroup":"old","subscriptionId":"s2"},
            {"id":"/subscriptions/s2/resourceGroups/old/providers/Microsoft.Sql/managedInstances/mi/databases/Orphan",
             "name":"Orphan","serverName":null,"serverHost":null},
            {"name":"NoId"}
            ]})"));
        auto credential = std::make_shared<FakeCredential>();
        int made = 0;
        QUrl address = graph.url();
        address.setPath(QString());
        SqlService service(credential, *m_passwords, [&](std::shared_ptr<TokenCredential> given) {
            ++made;
            return std::make_unique<ResourceGraphService>(std::move(given), address.toString());
        });

        const auto outcome = settle(service.GetAzureDatabasesAsync(QStringLiteral("tenant-7f3c"), {}));

        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage()));
        const QString suffix = QString::fromUtf8(Tarnwell::Config::SqlServerSuffix);
        const QList<SqlDatabaseInfo> expected = {
            {QStringLiteral("alpha.database.example"), QStringLiteral("alpha"), QStringLiteral("Orders"),
             QStringLiteral("westeurope"), QStringLiteral("rg"), QStringLiteral("s1"), QStringLiteral("Production"),
             QStringLiteral("t1"), QStringLiteral("S0"),
             QStringLiteral("/subscriptions/s1/resourceGroups/rg/providers/Microsoft.Sql/servers/alpha/databases/Orders")},
            {QStringLiteral("beta") + suffix, QStringLiteral("beta"), QStringLiteral("Stock"), QString(), QStringLiteral("rg"),
             QStringLiteral("s1"), QString(), QStringLiteral("t1"), QStringLiteral("GP_S_Gen5_1"),
             QStringLiteral("/subscriptions/s1/resourceGroups/rg/providers/Microsoft.Sql/servers/beta/databases/Stock")},
            {QStringLiteral("Gamma") + suffix, QStringLiteral("Gamma"), QStringLiteral("Legacy"), QString(),
             QStringLiteral("old"), QStringLiteral("s2"), QString(), QString(), QString(),
             QStringLiteral("/subscriptions/s2/resourceGroups/old/providers/Microsoft.Sql/SERVERS/Gamma/databases/Legacy")},
        };
        QCOMPARE(*outcome.value, expected);
        QCOMPARE(suffix, QStringLiteral(".database.windows.net"));

        // The query text, the tenant only in the token request, and the Resource Manager scope.
        const QList<HttpTestRequest> requests = graph.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(SentQuery(requests[0]), AzureQuery);
        QCOMPARE(SentQuery(requests[1]), AzureQuery);
        QVERIFY(AzureQuery.count(QStringLiteral("\r\n")) == 6 && !AzureQuery.endsWith(QLatin1Char('\n')));
        QVERIFY(requests[1].body.contains(",\"options\":{\"$skipToken\":\"next\",\"$top\":1000,"));
        QVERIFY(!requests[0].body.contains("tenant-7f3c"));
        QCOMPARE(credential->Requests().size(), 1);
        QCOMPARE(credential->Requests()[0].TenantId, std::optional<QString>(QStringLiteral("tenant-7f3c")));
        QCOMPARE(credential->Requests()[0].Scopes, QStringList{address.toString() + QStringLiteral("/.default")});
        QCOMPARE(made, 1);
    }

    void theResourceGraphClientIsMadeOnceAndKept()
    {
        HttpTestServer graph;
        graph.on("POST", GraphPath, HttpTestResponse::json(200, R"({"data":[]})"));
        int made = 0;
        QUrl address = graph.url();
        address.setPath(QString());
        SqlService service(std::make_shared<FakeCredential>(), *m_passwords, [&](std::shared_ptr<TokenCredential> given) {
            ++made;
            return std::make_unique<ResourceGraphService>(std::move(given), address.toString());
        });

        const auto first = settle(service.GetAzureDatabasesAsync(std::nullopt, {}));
        const auto second = settle(service.GetAzureDatabasesAsync(std::nullopt, {}));

        QVERIFY2(first.value, qPrintable(first.errorMessage()));
        QVERIFY2(second.value, qPrintable(second.errorMessage()));
        QVERIFY(first.value->isEmpty());
        QVERIFY(second.value->isEmpty());
        QCOMPARE(made, 1);
        QCOMPARE(graph.requests().size(), 2);
    }

    void azureListingWithoutSignInSendsNothing()
    {
        int made = 0;
        SqlService service(nullptr, *m_passwords, [&](std::shared_ptr<TokenCredential>) {
            ++made;
            return std::unique_ptr<IResourceGraphService>();
        });

        const auto outcome = settle(service.GetAzureDatabasesAsync(QStringLiteral("t1"), {}));

        QCOMPARE(outcome.errorType(), QStringLiteral("Tarnwell::Core::InvalidOperationException"));
        QCOMPARE(outcome.errorMessage(),
                 QStringLiteral("Sign in to Tarnwell first. Entra sign-in to SQL and listing Azure databases need it."));
        QCOMPARE(made, 0);
    }

    void azureListingPassesResourceGraphFailuresOn()
    {
        HttpTestServer graph;
        graph.on("POST", GraphPath,
                 HttpTestResponse::json(403, R"({"error":{"code":"AuthorizationFailed","message":"No access."}})"));
        QUrl address = graph.url();
        address.setPath(QString());
        SqlService service(std::make_shared<FakeCredential>(), *m_passwords, [&](std::shared_ptr<TokenCredential> given) {
            return std::make_unique<ResourceGraphService>(std::move(given), address.toString());
        });

        const auto outcome = settle(service.GetAzureDatabasesAsync(std::nullopt, {}));

        QCOMPARE(outcome.errorType(), QStringLiteral("Tarnwell::Core::Http::HttpRequestException"));
        QCOMPARE(outcome.errorMessage(), QStringLiteral("Resource Graph query failed (403): AuthorizationFailed: No access."));
    }

    // ---- Server listing ----------------------------------------------------------------

    void serverListingReadsUserDatabasesFromMaster()
    {
        m_tds->setDatabases({QStringLiteral("Stock"), QStringLiteral("master"), QStringLiteral("tempdb"),
                             QStringLiteral("model"), QStringLiteral("msdb"), QStringLiteral("Archive"),
                             QStringLiteral("sales")});
        SqlService service(nullptr, *m_passwords);

        const auto outcome = settle(service.GetServerDatabasesAsync(sqlLogin(QStringLiteral("Stock")), {}));

        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage()));
        QCOMPARE(*outcome.value, (QStringList{QStringLiteral("Archive"), QStringLiteral("sales"), QStringLiteral("Stock")}));
        const QList<TdsLoginRecord> logins = m_tds->logins();
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins[0].database, QStringLiteral("master"));
        QCOMPARE(logins[0].userName, QStringLiteral("ada"));
        QCOMPARE(logins[0].password, QStringLiteral("pa55-word"));
        QCOMPARE(m_tds->batchTexts(), QStringList{CatalogueQuery});
        QVERIFY(everyConnectionClosed());
    }

    void serverListingKeepsTheServersOrderAndOnlyWhatItSends()
    {
        // What the server leaves out (offline, restoring or recovering databases) is its
        // query's business; the listing takes the rows as they come.
        TdsResultSet set;
        set.columns = {TdsColumn::nVarChar(QStringLiteral("name"), 128).notNull()};
        set.rows = {{QStringLiteral("Zeta")}, {QStringLiteral("alpha")}, {QStringLiteral("Ärger")}};
        m_tds->addBatch(CatalogueQuery, TdsResponse().rows(set));
        SqlService service(nullptr, *m_passwords);

        const auto outcome = settle(service.GetServerDatabasesAsync(sqlLogin(QStringLiteral("master")), {}));

        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage()));
        QCOMPARE(*outcome.value, (QStringList{QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("Ärger")}));
        QVERIFY(everyConnectionClosed());
    }

    void serverListingOfAServerWithoutUserDatabasesIsEmpty()
    {
        m_tds->setDatabases({QStringLiteral("master"), QStringLiteral("tempdb"), QStringLiteral("model"), QStringLiteral("msdb")});
        SqlService service(nullptr, *m_passwords);

        const auto outcome = settle(service.GetServerDatabasesAsync(sqlLogin(QStringLiteral("master")), {}));

        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage()));
        QVERIFY(outcome.value->isEmpty());
        QVERIFY(everyConnectionClosed());
    }

    void serverListingWithoutAPasswordSendsNothing()
    {
        SqlService service(nullptr, *m_passwords);
        const SqlTarget target(server(), QStringLiteral("Sales"), SqlSignIn::SqlLogin, true, QStringLiteral("grace"));

        const auto outcome = settle(service.GetServerDatabasesAsync(target, {}));

        QCOMPARE(outcome.errorType(), SqlPasswordRequiredException(QString(), QString(), false).typeName());
        QCOMPARE(m_tds->connectionCount(), 0);
    }

    void aFailingQueryClosesTheConnection_data()
    {
        QTest::addColumn<bool>("listing");
        QTest::newRow("server listing") << true;
        QTest::newRow("connection test") << false;
    }

    void aFailingQueryClosesTheConnection()
    {
        QFETCH(bool, listing);
        TdsResultSet set;
        set.columns = {TdsColumn::nVarChar(QStringLiteral("name"), 128)};
        set.rows = {{QStringLiteral("One")}};
        if (!listing) {
            set.columns = {TdsColumn::nVarChar({}, 128), TdsColumn::nVarChar({}, 128), TdsColumn::nVarChar({}, 128),
                           TdsColumn::nVarChar({}, 128)};
            set.rows = {{QStringLiteral("16.0"), QStringLiteral("Express"), QStringLiteral("ada"), QStringLiteral("master")}};
        }
        // The error comes after a row, so it is met while the rows are read.
        m_tds->addBatch(listing ? CatalogueQuery : TestQuery,
                        TdsResponse().rowsWithoutDone(set).error(229, QStringLiteral("The SELECT permission was denied."), 14));
        SqlService service(nullptr, *m_passwords);
        const SqlTarget target = sqlLogin(QStringLiteral("master"));

        QString type;
        QString message;
        if (listing) {
            const auto outcome = settle(service.GetServerDatabasesAsync(target, {}));
            QVERIFY(!outcome.value);
            type = outcome.errorType();
            message = outcome.errorMessage();
        } else {
            const auto outcome = settle(service.TestAsync(target, {}));
            QVERIFY(!outcome.value);
            type = outcome.errorType();
            message = outcome.errorMessage();
        }

        QVERIFY2(message.contains(QStringLiteral("The SELECT permission was denied.")), qPrintable(message));
        QCOMPARE(type, Tarnwell::Sql::Tds::SqlException(Tarnwell::Sql::Tds::SqlErrors{}).typeName());
        QVERIFY(everyConnectionClosed());
    }

    void aStopWhileReadingClosesTheConnection_data()
    {
        QTest::addColumn<bool>("listing");
        QTest::newRow("server listing") << true;
        QTest::newRow("connection test") << false;
    }

    void aStopWhileReadingClosesTheConnection()
    {
        QFETCH(bool, listing);
        TdsResultSet set;
        set.columns = {TdsColumn::nVarChar(QStringLiteral("name"), 128)};
        if (!listing)
            set.columns = {TdsColumn::nVarChar({}, 128), TdsColumn::nVarChar({}, 128), TdsColumn::nVarChar({}, 128),
                           TdsColumn::nVarChar({}, 128)};
        m_tds->addBatch(listing ? CatalogueQuery : TestQuery, TdsResponse().rowsWithoutDone(set).waitForAttention().done());
        SqlService service(nullptr, *m_passwords);
        std::stop_source stop;
        QTimer stopper;
        stopper.setSingleShot(true);
        connect(&stopper, &QTimer::timeout, this, [&stop] { stop.request_stop(); });
        stopper.start(300ms);
        const SqlTarget target = sqlLogin(QStringLiteral("master"));

        QString type;
        QString message;
        qint64 elapsed = 0;
        if (listing) {
            const auto outcome = settle(service.GetServerDatabasesAsync(target, stop.get_token()));
            type = outcome.errorType();
            message = outcome.errorMessage();
            elapsed = outcome.elapsedMs;
        } else {
            const auto outcome = settle(service.TestAsync(target, stop.get_token()));
            type = outcome.errorType();
            message = outcome.errorMessage();
            elapsed = outcome.elapsedMs;
        }

        QVERIFY2(type == QLatin1String("Tarnwell::Core::OperationCanceledException"), qPrintable(type + u' ' + message));
        QCOMPARE(m_tds->attentionCount(), 1);
        QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
        QVERIFY(everyConnectionClosed());
    }

    void aStopBeforeOpeningConnectsNowhere()
    {
        SqlService service(nullptr, *m_passwords);
        std::stop_source stop;
        stop.request_stop();

        const auto outcome = settle(service.TestAsync(sqlLogin(QStringLiteral("master")), stop.get_token()));

        QCOMPARE(outcome.errorType(), QStringLiteral("Tarnwell::Core::OperationCanceledException"));
        QVERIFY(everyConnectionClosed());
    }

    // ---- Connection test ---------------------------------------------------------------

    void theConnectionTestReportsWhatTheServerSays()
    {
        m_tds->setDatabases({QStringLiteral("master"), QStringLiteral("Sales")});
        SqlService service(nullptr, *m_passwords);
        // Blanks around the names are the user's; the server is asked for the trimmed name.
        const QString typedServer = QStringLiteral("  ") + server() + QStringLiteral(" ");
        m_passwords->Set(typedServer, QStringLiteral("ada"), SecretText("pa55-word"), false);
        const SqlTarget target(typedServer, QStringLiteral(" sales  "), SqlSignIn::SqlLogin, true, QStringLiteral("ada"));

        const auto outcome = settle(service.TestAsync(target, {}));

        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage()));
        const SqlConnectionReport expected{typedServer, QStringLiteral("Sales"), QStringLiteral("ada"),
                                           QStringLiteral("16.0.4135.4"), QStringLiteral("Developer Edition (64-bit)")};
        QCOMPARE(*outcome.value, expected);
        QCOMPARE(m_tds->logins().at(0).database, QStringLiteral("sales"));
        QCOMPARE(m_tds->batchTexts(), QStringList{TestQuery});
        QVERIFY(everyConnectionClosed());
    }

    void nullsInTheTestAnswerGiveEmptyTexts()
    {
        TdsResultSet set;
        set.columns = {TdsColumn::nVarChar({}, 128), TdsColumn::nVarChar({}, 128), TdsColumn::nVarChar({}, 128),
                       TdsColumn::nVarChar({}, 128)};
        set.rows = {{nullptr, nullptr, nullptr, nullptr}};
        m_tds->addBatch(TestQuery, TdsResponse().rows(set));
        SqlService service(nullptr, *m_passwords);
        const SqlTarget target(server(), QStringLiteral(" master "), SqlSignIn::SqlLogin, true, QStringLiteral("ada"));

        const auto outcome = settle(service.TestAsync(target, {}));

        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage()));
        QCOMPARE(*outcome.value, (SqlConnectionReport{server(), QStringLiteral(" master "), QString(), QString(), QString()}));
        QVERIFY(everyConnectionClosed());
    }

    void aTestAnswerWithoutARowFails()
    {
        TdsResultSet set;
        set.columns = {TdsColumn::nVarChar({}, 128), TdsColumn::nVarChar({}, 128), TdsColumn::nVarChar({}, 128),
                       TdsColumn::nVarChar({}, 128)};
        m_tds->addBatch(TestQuery, TdsResponse().rows(set));
        SqlService service(nullptr, *m_passwords);

        const auto outcome = settle(service.TestAsync(sqlLogin(QStringLiteral("master")), {}));

        QCOMPARE(outcome.errorType(), QStringLiteral("Tarnwell::Core::InvalidOperationException"));
        QCOMPARE(outcome.errorMessage(), QStringLiteral("The server sent no answer to the connection test."));
        QVERIFY(everyConnectionClosed());
    }

    void aRefusedLoginReachesTheCaller()
    {
        SqlService service(nullptr, *m_passwords);
        m_passwords->Set(server(), QStringLiteral("ada"), SecretText("wrong"), false);

        const auto outcome = settle(service.TestAsync(sqlLogin(QStringLiteral("master")), {}));

        QCOMPARE(outcome.errorType(), SqlPasswordRequiredException(QString(), QString(), true).typeName());
        QVERIFY(m_tds->batchTexts().isEmpty());
        QVERIFY(everyConnectionClosed());
    }

    void anEntraTestWithoutSignInConnectsNowhere()
    {
        SqlService service(nullptr, *m_passwords);
        const SqlTarget target(server(), QStringLiteral("master"), SqlSignIn::Entra, true);

        const auto outcome = settle(service.TestAsync(target, {}));

        QCOMPARE(outcome.errorMessage(),
                 QStringLiteral("Sign in to Tarnwell first. Entra sign-in to SQL and listing Azure databases need it."));
        QCOMPARE(m_tds->connectionCount(), 0);
    }

    void anEntraTestReportsTheTokensLogin()
    {
        m_tds->setTokenLoginName(QStringLiteral("ada@contoso.example"));
        auto credential = std::make_shared<FakeCredential>();
        SqlService service(credential, *m_passwords);
        const SqlTarget target(server(), QStringLiteral("master"), SqlSignIn::Entra, true);

        const auto outcome = settle(service.TestAsync(target, {}));

        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage()));
        QCOMPARE(outcome.value->Login, QStringLiteral("ada@contoso.example"));
        QCOMPARE(outcome.value->Database, QStringLiteral("master"));
        QCOMPARE(m_tds->logins().at(0).accessToken, QStringLiteral("entra-token-42"));
        QVERIFY(everyConnectionClosed());
    }
};

TARNWELL_TEST_MAIN(SqlServiceDiscoveryTest)
#include "SqlServiceDiscoveryTest.moc"
