#pragma once

#include "core/Errors.h"

#include <QByteArray>
#include <QString>

namespace Tarnwell::Core::Identity {

// Who signed in with the browser, without any token: enough to find the account's
// tokens in the token cache again. Kept by the sign-in service in `account.json` as
// one JSON object of strings ("username", "authority", "homeAccountId", "tenantId",
// "clientId", "version").
struct AuthenticationRecord {
    static constexpr const char *CurrentVersion = "1.0";

    QString Username;
    // The authority's host (with its port when it has one), such as "login.microsoftonline.com".
    QString Authority;
    // The account's id in its home tenant: "<object id>.<tenant id>".
    QString HomeAccountId;
    QString TenantId;
    QString ClientId;

    bool operator==(const AuthenticationRecord &) const = default;

    // Compact UTF-8 JSON with all six members, version "1.0".
    QByteArray Serialize() const;
    // Reads what Serialize wrote. Text that is not JSON at all (an empty text included)
    // throws AuthenticationRecordFormatException; well-formed JSON that is not a record
    // of this version throws InvalidOperationException. Missing members stay empty.
    static AuthenticationRecord Deserialize(const QByteArray &utf8);
};

// The text given as a record is not JSON.
TARNWELL_EXCEPTION_TYPE(AuthenticationRecordFormatException, Exception,
                        "Tarnwell::Core::Identity::AuthenticationRecordFormatException")

}
