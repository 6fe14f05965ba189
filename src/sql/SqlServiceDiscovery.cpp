#include "sql/SqlService.h"

#include "TarnwellConfig.h"
#include "core/Errors.h"
#include "core/resources/ResourceGraphService.h"
#include "sql/tds/SqlCommand.h"
#include "sql/tds/SqlDataReader.h"

#include <QStringList>

#include <boost/json/value.hpp>

#include <exception>
#include <utility>

namespace Tarnwell::Sql {

namespace {

// Every Azure SQL database but master, with its server's name and host name and its
// subscription's display name, ordered by server name, then database name.
const QString AzureDatabasesQuery = QStringLiteral(
    "resources\r\n"
    "| where type =~ \"microsoft.sql/servers/databases\" and name !~ \"master\"\r\n"
    "| extend serverId = tolower(tostring(split(id, \"/databases/\")[0]))\r\n"
    "| join kind=leftouter (resources | where type =~ \"microsoft.sql/servers\" | project serverId = tolower(id), "
    "serverName = name, serverHost = tostring(properties.fullyQualifiedDomainName)) on serverId\r\n"
    "| join kind=leftouter (resourcecontainers | where type =~ \"microsoft.resources/subscriptions\" | project "
    "subscriptionId, subscriptionName = name) on subscriptionId\r\n"
    "| project id, name, serverName, serverHost, location, resourceGroup, subscriptionId, subscriptionName, tenantId, "
    "serviceObjective = tostring(properties.currentServiceObjectiveName)\r\n"
    "| order by serverName asc, name asc");

// Online user databases only: neither the four system databases nor any database that
// borrows one of their names.
const QString ServerDatabasesQuery = QStringLiteral(
    "SELECT name FROM sys.databases WHERE database_id > 4 AND state = 0 AND name NOT IN (N'master', N'tempdb', "
    "N'model', N'msdb') ORDER BY name");

const QString ConnectionTestQuery = QStringLiteral(
    "SELECT CAST(SERVERPROPERTY('ProductVersion') AS nvarchar(128)), CAST(SERVERPROPERTY('Edition') AS nvarchar(128)), "
    "SUSER_SNAME(), DB_NAME()");

const QString ListingDatabase = QStringLiteral("master");

std::optional<QString> TextOf(const SqlValue &value)
{
    if (const QString *text = std::get_if<QString>(&value))
        return *text;
    return std::nullopt;
}

// The text of a column, or empty for a database null.
QString TextOrEmpty(const Tds::SqlDataReader &reader, int ordinal)
{
    return reader.isNull(ordinal) ? QString() : TextOf(reader.value(ordinal)).value_or(QString());
}

// Closes the reader, the command and the connection, in that order. A reader that is
// still open is given up on rather than read to its end.
void Release(std::unique_ptr<Tds::SqlDataReader> &reader, std::unique_ptr<Tds::SqlCommand> &command,
             std::unique_ptr<Tds::SqlConnection> &connection)
{
    reader.reset();
    command.reset();
    if (connection)
        connection->close();
    connection.reset();
}

}

QCoro::Task<QList<SqlDatabaseInfo>> ISqlService::GetAzureDatabasesAsync(std::optional<QString>, std::stop_token)
{
    throw Core::InvalidOperationException(QStringLiteral("This SQL service does not list databases."));
}

QCoro::Task<QStringList> ISqlService::GetServerDatabasesAsync(SqlTarget, std::stop_token)
{
    throw Core::InvalidOperationException(QStringLiteral("This SQL service does not list databases."));
}

QCoro::Task<SqlConnectionReport> ISqlService::TestAsync(SqlTarget, std::stop_token)
{
    throw Core::InvalidOperationException(QStringLiteral("This SQL service does not test connections."));
}

SqlService::SqlService(std::shared_ptr<Core::Identity::TokenCredential> credential, SqlPasswords &passwords,
                       ResourceGraphFactory makeResourceGraph)
    : SqlService(std::move(credential), passwords)
{
    m_makeResourceGraph = std::move(makeResourceGraph);
}

QString SqlService::GetText(const boost::json::value &row, std::string_view key)
{
    const boost::json::object *object = row.if_object();
    if (!object)
        return QString();
    const boost::json::value *member = object->if_contains(key);
    if (!member || !member->is_string())
        return QString();
    const boost::json::string &text = member->get_string();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString SqlService::ServerNameFromId(const QString &id)
{
    static const QString Servers = QStringLiteral("/servers/");
    const qsizetype found = id.indexOf(Servers, 0, Qt::CaseInsensitive);
    if (found < 0)
        return QString();
    const qsizetype start = found + Servers.size();
    const qsizetype end = id.indexOf(QLatin1Char('/'), start);
    return id.mid(start, end < 0 ? -1 : end - start);
}

QCoro::Task<QList<SqlDatabaseInfo>> SqlService::GetAzureDatabasesAsync(std::optional<QString> tenantId,
                                                                       std::stop_token token)
{
    if (!m_resourceGraph) {
        std::shared_ptr<Core::Identity::TokenCredential> credential = GetCredential();
        m_resourceGraph = m_makeResourceGraph
                              ? m_makeResourceGraph(std::move(credential))
                              : std::make_unique<Core::Resources::ResourceGraphService>(std::move(credential));
        if (!m_resourceGraph)
            throw Core::InvalidOperationException(QStringLiteral("No Resource Graph client could be made."));
    }
    const std::vector<boost::json::value> rows =
        co_await m_resourceGraph->QueryAsync(AzureDatabasesQuery, std::move(tenantId), std::move(token));

    const QString suffix = QString::fromUtf8(Config::SqlServerSuffix);
    QList<SqlDatabaseInfo> databases;
    databases.reserve(qsizetype(rows.size()));
    for (const boost::json::value &row : rows) {
        const QString id = GetText(row, "id");
        QString serverName = GetText(row, "serverName");
        if (serverName.isEmpty())
            serverName = ServerNameFromId(id);
        QString host = GetText(row, "serverHost");
        if (serverName.isEmpty() && host.isEmpty())
            continue;
        if (host.isEmpty())
            host = serverName + suffix;
        databases.append(SqlDatabaseInfo{host, serverName, GetText(row, "name"), GetText(row, "location"),
                                         GetText(row, "resourceGroup"), GetText(row, "subscriptionId"),
                                         GetText(row, "subscriptionName"), GetText(row, "tenantId"),
                                         GetText(row, "serviceObjective"), id});
    }
    co_return databases;
}

QCoro::Task<QStringList> SqlService::GetServerDatabasesAsync(SqlTarget target, std::stop_token token)
{
    const SqlTarget master(target.Server(), ListingDatabase, target.SignIn(), target.TrustServerCertificate(),
                           target.UserName());
    std::unique_ptr<Tds::SqlConnection> connection = co_await OpenAsync(master, token);
    std::unique_ptr<Tds::SqlCommand> command;
    std::unique_ptr<Tds::SqlDataReader> reader;
    QStringList names;
    std::exception_ptr failure;
    try {
        command = std::make_unique<Tds::SqlCommand>(*connection, ServerDatabasesQuery);
        reader = co_await command->executeReaderAsync(token);
        for (;;) {
            // Bound first: GCC 12 leaks the frame of a co_await used directly as a condition.
            const bool read = co_await reader->readAsync(token);
            if (!read)
                break;
            names.append(TextOrEmpty(*reader, 0));
        }
        // Reading to the end brings errors that follow the rows.
        co_await reader->closeAsync();
    } catch (...) {
        failure = std::current_exception();
    }
    Release(reader, command, connection);
    if (failure)
        std::rethrow_exception(failure);
    co_return names;
}

QCoro::Task<SqlConnectionReport> SqlService::TestAsync(SqlTarget target, std::stop_token token)
{
    std::unique_ptr<Tds::SqlConnection> connection = co_await OpenAsync(target, token);
    std::unique_ptr<Tds::SqlCommand> command;
    std::unique_ptr<Tds::SqlDataReader> reader;
    SqlConnectionReport report;
    std::exception_ptr failure;
    try {
        command = std::make_unique<Tds::SqlCommand>(*connection, ConnectionTestQuery);
        reader = co_await command->executeReaderAsync(token);
        // The query always gives one row; a server that gives none has not answered it.
        const bool read = co_await reader->readAsync(token);
        if (!read)
            throw Core::InvalidOperationException(QStringLiteral("The server sent no answer to the connection test."));
        report.Server = target.Server();
        report.Database = reader->isNull(3) ? target.Database() : TextOrEmpty(*reader, 3);
        report.Login = TextOrEmpty(*reader, 2);
        report.ProductVersion = TextOrEmpty(*reader, 0);
        report.Edition = TextOrEmpty(*reader, 1);
        co_await reader->closeAsync();
    } catch (...) {
        failure = std::current_exception();
    }
    Release(reader, command, connection);
    if (failure)
        std::rethrow_exception(failure);
    co_return report;
}

}
