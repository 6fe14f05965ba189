#pragma once

#include "core/Errors.h"

#include <QString>

namespace Tarnwell::Sql {

// A SQL login's password is missing, or SQL Server refused it. The message is the
// sentence the tool shows when it asks for the password again.
class SqlPasswordRequiredException : public Core::Exception
{
public:
    SqlPasswordRequiredException(QString server, QString userName, bool refused, std::exception_ptr inner = nullptr);

    const QString &Server() const noexcept { return m_server; }
    const QString &UserName() const noexcept { return m_userName; }
    bool Refused() const noexcept { return m_refused; }

    QString typeName() const override { return QStringLiteral("Tarnwell::Sql::SqlPasswordRequiredException"); }

private:
    static QString MessageFor(const QString &server, const QString &userName, bool refused);

    QString m_server;
    QString m_userName;
    bool m_refused;
};

}
