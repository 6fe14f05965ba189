#include "sql/tds/SqlException.h"

#include <QStringList>

namespace Tarnwell::Sql::Tds {

SqlException::SqlException(QString message, SqlFailure kind, std::exception_ptr inner)
    : Core::Exception(std::move(message), inner), m_kind(kind)
{
}

SqlException::SqlException(SqlErrors errors, std::exception_ptr inner)
    : Core::Exception(messageOf(errors), inner), m_kind(SqlFailure::Server), m_errors(std::move(errors))
{
}

std::optional<int> SqlException::number() const
{
    if (m_errors.isEmpty())
        return std::nullopt;
    return m_errors.first().number;
}

QString SqlException::messageOf(const SqlErrors &errors)
{
    QStringList lines;
    for (const auto &error : errors)
        lines.append(error.message);
    if (lines.isEmpty())
        return QStringLiteral("SQL Server reported an error without a message.");
    return lines.join(QLatin1Char('\n'));
}

TlsException::TlsException(QString message, bool certificateRejected)
    : Core::Exception(std::move(message)), m_certificateRejected(certificateRejected)
{
}

void throwMalformed(const QString &detail)
{
    throw ProtocolException(QStringLiteral("The server sent data that could not be read: %1.").arg(detail));
}

}
