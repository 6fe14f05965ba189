#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace Tarnwell::Sql::Tds {

// Where a connection goes, from the "Data Source" text: "host", "host,port",
// "host\instance", "host\instance,port", each with an optional "tcp:" prefix. "." and
// "(local)" mean this computer. Other protocols and LocalDB are refused with a clear error.
struct DataSource
{
    static constexpr std::uint16_t DefaultPort = 1433;

    // The host to resolve and to check the certificate against ("localhost" for "." and "(local)").
    QString host;
    std::optional<std::uint16_t> port;
    QString instance;

    // The port to connect to when no instance lookup is needed.
    std::uint16_t portOrDefault() const { return port.value_or(DefaultPort); }
    // An instance name without a port asks the SQL Server Browser.
    bool needsBrowser() const { return !instance.isEmpty() && !port; }

    // Throws SqlException (Setup) with a sentence that names the problem.
    static DataSource parse(const QString &text);
};

}
