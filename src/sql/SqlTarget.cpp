#include "sql/SqlTarget.h"

#include <utility>

namespace Tarnwell::Sql {

QString ToString(SqlSignIn signIn)
{
    switch (signIn) {
    case SqlSignIn::Entra:
        return QStringLiteral("Entra");
    case SqlSignIn::Windows:
        return QStringLiteral("Windows");
    case SqlSignIn::SqlLogin:
        return QStringLiteral("SqlLogin");
    }
    return QString::number(static_cast<int>(signIn));
}

SqlTarget::SqlTarget(QString server, QString database, SqlSignIn signIn, bool trustServerCertificate,
                     std::optional<QString> userName)
    : m_server(std::move(server))
    , m_database(std::move(database))
    , m_signIn(signIn)
    , m_trustServerCertificate(trustServerCertificate)
    , m_userName(std::move(userName))
{
}

QString SqlTarget::ToString() const
{
    return QStringLiteral("SqlTarget { Server = ") + m_server + QStringLiteral(", Database = ") + m_database
        + QStringLiteral(", SignIn = ") + Sql::ToString(m_signIn) + QStringLiteral(", TrustServerCertificate = ")
        + (m_trustServerCertificate ? QStringLiteral("True") : QStringLiteral("False"))
        + QStringLiteral(", UserName = ") + m_userName.value_or(QString()) + QStringLiteral(" }");
}

std::size_t qHash(const SqlTarget &target, std::size_t seed) noexcept
{
    // Absent and present-but-empty user names compare apart, so they hash apart.
    return qHashMulti(seed, target.Server(), target.Database(), static_cast<int>(target.SignIn()),
                      target.TrustServerCertificate(), target.UserName().has_value(),
                      target.UserName().value_or(QString()));
}

}
