#include "sql/SqlPasswordRequiredException.h"

#include <utility>

namespace Tarnwell::Sql {

SqlPasswordRequiredException::SqlPasswordRequiredException(QString server, QString userName, bool refused,
                                                           std::exception_ptr inner)
    : Core::Exception(MessageFor(server, userName, refused), std::move(inner))
    , m_server(std::move(server))
    , m_userName(std::move(userName))
    , m_refused(refused)
{
}

QString SqlPasswordRequiredException::MessageFor(const QString &server, const QString &userName, bool refused)
{
    if (refused)
        return QStringLiteral("SQL Server refused the password for ") + userName + QStringLiteral(" on ") + server +
               QStringLiteral(". Enter it again.");
    return QStringLiteral("Enter the password for ") + userName + QStringLiteral(" on ") + server + QStringLiteral(".");
}

}
