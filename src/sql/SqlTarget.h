#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace Tarnwell::Sql {

// How a target signs in. The numbers are stored in lists and project files.
enum class SqlSignIn {
    Entra = 0,
    Windows = 1,
    SqlLogin = 2,
};

// "Entra", "Windows" or "SqlLogin"; the number itself for a value outside the list.
QString ToString(SqlSignIn signIn);

// One database to run on. Never carries a password: those live only in the password
// memory and the OS secret store.
class SqlTarget
{
public:
    SqlTarget(QString server, QString database, SqlSignIn signIn, bool trustServerCertificate,
              std::optional<QString> userName = std::nullopt);

    // As the user typed it; surrounding blanks are kept here and left out where used.
    const QString &Server() const noexcept { return m_server; }
    const QString &Database() const noexcept { return m_database; }
    SqlSignIn SignIn() const noexcept { return m_signIn; }
    bool TrustServerCertificate() const noexcept { return m_trustServerCertificate; }
    // Only meaningful for SqlLogin; absent differs from empty.
    const std::optional<QString> &UserName() const noexcept { return m_userName; }

    // Ordinal, member by member: letter case and blanks count.
    friend bool operator==(const SqlTarget &, const SqlTarget &) = default;

    // "SqlTarget { Server = ..., Database = ..., SignIn = ..., TrustServerCertificate = ..., UserName = ... }"
    QString ToString() const;

private:
    QString m_server;
    QString m_database;
    SqlSignIn m_signIn;
    bool m_trustServerCertificate;
    std::optional<QString> m_userName;
};

std::size_t qHash(const SqlTarget &target, std::size_t seed = 0) noexcept;

}

template <>
struct std::hash<Tarnwell::Sql::SqlTarget>
{
    std::size_t operator()(const Tarnwell::Sql::SqlTarget &target) const noexcept { return Tarnwell::Sql::qHash(target); }
};
