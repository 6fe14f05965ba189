#pragma once

#include <QString>

namespace Tarnwell::Sql {

// One Azure SQL database found by the Azure listing. Every member is text, empty where
// the listing had nothing.
struct SqlDatabaseInfo {
    // The server's host name, used as a target's server.
    QString Server;
    // The logical server's name.
    QString ServerName;
    QString Database;
    // The Azure region.
    QString Location;
    QString ResourceGroup;
    QString SubscriptionId;
    QString SubscriptionName;
    QString TenantId;
    // The name of the database's current service objective.
    QString ServiceObjective;
    // The database's Azure resource id.
    QString ResourceId;

    // Member by member, ordinal.
    bool operator==(const SqlDatabaseInfo &) const = default;
};

}
