#pragma once

#include <QString>

namespace Tarnwell::Sql {

// What a connection test learned about the server and the session.
struct SqlConnectionReport {
    // The target's server, as given.
    QString Server;
    // The database the connection ended up in, as the server names it.
    QString Database;
    // The login name the server sees; empty when it gave none.
    QString Login;
    QString ProductVersion;
    QString Edition;

    // Member by member, ordinal.
    bool operator==(const SqlConnectionReport &) const = default;
};

}
