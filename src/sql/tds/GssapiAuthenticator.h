#pragma once

#include "sql/tds/IntegratedAuthenticator.h"

#include <memory>

namespace Tarnwell::Sql::Tds {

// Windows integrated sign-in on Linux and macOS: SPNEGO over Kerberos through GSSAPI, with
// the current user's ticket from the default credential cache (kinit). One instance serves
// one connection; a new initial token starts a new exchange. Failures are SqlExceptions
// (Setup) whose message says what the user can do. On Windows the platform's Negotiate
// package would sit behind the same interface; it is not part of this build.
class GssapiAuthenticator : public IntegratedAuthenticator
{
public:
    static constexpr const char *NoTicketMessage =
        "Windows sign-in needs a Kerberos ticket. Run kinit as the user who signs in, then try again.";
    static constexpr const char *ExpiredTicketMessage =
        "Your Kerberos ticket has expired. Run kinit as the user who signs in, then try again.";
    static constexpr const char *NoRealmMessage =
        "Windows sign-in needs Kerberos set up on this computer (a default realm in krb5.conf) and a ticket. "
        "Set it up, run kinit as the user who signs in, then try again.";

    GssapiAuthenticator();
    ~GssapiAuthenticator() override;
    GssapiAuthenticator(const GssapiAuthenticator &) = delete;
    GssapiAuthenticator &operator=(const GssapiAuthenticator &) = delete;

    QCoro::Task<QByteArray> initialTokenAsync(const QString &servicePrincipalName, std::stop_token token) override;
    QCoro::Task<QByteArray> continueAsync(const QByteArray &challenge, std::stop_token token) override;

    // "MSSQLSvc/host:port" (or ":instance") with a short host name replaced by its fully
    // qualified name when the resolver knows one; addresses and dotted names stay as given.
    static QString qualifiedServicePrincipalName(const QString &servicePrincipalName);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

}
