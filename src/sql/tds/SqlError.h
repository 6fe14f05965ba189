#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace Tarnwell::Sql::Tds {

// One message of SQL Server: an error (severity above 10) or an informational message.
struct SqlError
{
    int number = 0;
    std::uint8_t state = 0;
    // The severity class, 0 to 25.
    std::uint8_t severity = 0;
    QString message;
    QString server;
    QString procedure;
    // The line of the batch or procedure, counted from 1; 0 when the server gave none.
    int lineNumber = 0;

    bool isError() const noexcept { return severity > 10; }
    friend bool operator==(const SqlError &, const SqlError &) = default;
};

using SqlErrors = QList<SqlError>;

}
