#pragma once

#include "core/Errors.h"
#include "sql/tds/SqlError.h"

#include <optional>

namespace Tarnwell::Sql::Tds {

// What kind of failure a SqlException reports.
enum class SqlFailure {
    // SQL Server answered with one or more errors.
    Server,
    // Name resolution, connection refused, reset or closed.
    Network,
    // The connect or command time-out ran out.
    Timeout,
    // The TLS handshake failed or the server's certificate was not accepted.
    Tls,
    // The server's bytes could not be read as TDS.
    Protocol,
    // The connection cannot be made as set up (data source form, missing sign-in, refused encryption).
    Setup,
};

// Every failure of the SQL client: the server's errors (first error's number as number()),
// or a client-side failure without a number, with its cause as inner exception.
class SqlException : public Core::Exception
{
public:
    SqlException(QString message, SqlFailure kind, std::exception_ptr inner = nullptr);
    // The server's errors; the message is their texts, one per line.
    explicit SqlException(SqlErrors errors, std::exception_ptr inner = nullptr);

    SqlFailure kind() const noexcept { return m_kind; }
    const SqlErrors &errors() const noexcept { return m_errors; }
    // The first server error's number; none for client-side failures.
    std::optional<int> number() const;
    QString typeName() const override { return QStringLiteral("Tarnwell::Sql::Tds::SqlException"); }

private:
    static QString messageOf(const SqlErrors &errors);

    SqlFailure m_kind;
    SqlErrors m_errors;
};

// The server's bytes broke the protocol; carried inside a SqlException of kind Protocol.
class ProtocolException : public Core::Exception
{
public:
    using Core::Exception::Exception;
    QString typeName() const override { return QStringLiteral("Tarnwell::Sql::Tds::ProtocolException"); }
};

// The TLS layer refused the server: handshake failure or certificate not accepted. Carried
// inside a SqlException of kind Tls.
class TlsException : public Core::Exception
{
public:
    TlsException(QString message, bool certificateRejected);
    bool certificateRejected() const noexcept { return m_certificateRejected; }
    QString typeName() const override { return QStringLiteral("Tarnwell::Sql::Tds::TlsException"); }

private:
    bool m_certificateRejected;
};

// Throws a ProtocolException with a detail about what was wrong.
[[noreturn]] void throwMalformed(const QString &detail);

}
