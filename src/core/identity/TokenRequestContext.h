#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Tarnwell::Core::Identity {

// What a token is asked for: the scopes (such as "https://database.windows.net/.default")
// and, optionally, the tenant to get it in and claims the resource demanded in a challenge.
// A missing, empty or blank tenant id leaves the choice of tenant to the credential.
struct TokenRequestContext {
    QStringList Scopes;
    std::optional<QString> TenantId;
    std::optional<QString> Claims;

    bool operator==(const TokenRequestContext &) const = default;
};

}
