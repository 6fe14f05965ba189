#pragma once

#include "sql/SqlConnectionReport.h"
#include "sql/SqlDatabaseInfo.h"
#include "sql/SqlTarget.h"
#include "sql/tds/SqlConnection.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnwell::Sql {

// The SQL connection service as the run service sees it.
class ISqlService
{
public:
    virtual ~ISqlService() = default;

    // A new, open connection to the target, owned by the caller. The connection belongs to
    // the thread that awaited this (which needs an event loop); it may be called from
    // several threads at once.
    virtual QCoro::Task<std::unique_ptr<Tds::SqlConnection>> OpenAsync(SqlTarget target, std::stop_token token) = 0;

    // Listing and testing. A service that does not offer them (a test's stand-in for the
    // run) fails each with InvalidOperationException.
    // The Azure SQL databases the signed-in account can see (one Resource Graph query), in
    // order of server name, then database name. The tenant id goes to the token request.
    virtual QCoro::Task<QList<SqlDatabaseInfo>> GetAzureDatabasesAsync(std::optional<QString> tenantId,
                                                                       std::stop_token token);
    // The online user databases of the target's server, read from its catalogue in master
    // (the target's database is not used), in the server's order of names.
    virtual QCoro::Task<QStringList> GetServerDatabasesAsync(SqlTarget target, std::stop_token token);
    // Opens the target, asks the server who and where the connection is, and closes it.
    virtual QCoro::Task<SqlConnectionReport> TestAsync(SqlTarget target, std::stop_token token);

protected:
    ISqlService() = default;
    ISqlService(const ISqlService &) = default;
    ISqlService &operator=(const ISqlService &) = default;
};

}
