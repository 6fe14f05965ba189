#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

namespace Tarnwell::Core::Identity {

// The signed-in browser account as the rest of the program sees it. Equal when both
// members are equal as ordinal, case-sensitive strings (missing equals missing).
struct SignInAccount {
    std::optional<QString> UserName;
    std::optional<QString> TenantId;

    bool operator==(const SignInAccount &) const = default;

    // "SignInAccount { UserName = <user name>, TenantId = <tenant id> }".
    QString ToString() const
    {
        return QStringLiteral("SignInAccount { UserName = ") + UserName.value_or(QString()) +
               QStringLiteral(", TenantId = ") + TenantId.value_or(QString()) + QStringLiteral(" }");
    }
};

inline size_t qHash(const SignInAccount &account, size_t seed = 0) noexcept
{
    // A missing member hashes apart from an empty one, as equality tells them apart.
    const auto part = [](const std::optional<QString> &text) { return text ? qHash(*text) + 1 : size_t(0); };
    return qHashMulti(seed, part(account.UserName), part(account.TenantId));
}

}

template <>
struct std::hash<Tarnwell::Core::Identity::SignInAccount> {
    std::size_t operator()(const Tarnwell::Core::Identity::SignInAccount &account) const noexcept
    {
        return Tarnwell::Core::Identity::qHash(account);
    }
};
