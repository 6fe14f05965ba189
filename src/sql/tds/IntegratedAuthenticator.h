#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <stop_token>

namespace Tarnwell::Sql::Tds {

// Windows integrated sign-in (SSPI/Kerberos): makes the tokens of the exchange. The first goes
// in LOGIN7; each SSPI token of the server is answered with the next, until the server accepts.
class IntegratedAuthenticator
{
public:
    virtual ~IntegratedAuthenticator() = default;
    // The first token, for the server's service principal name ("MSSQLSvc/host:port").
    virtual QCoro::Task<QByteArray> initialTokenAsync(const QString &servicePrincipalName, std::stop_token token) = 0;
    // The answer to the server's challenge; empty when there is nothing more to send.
    virtual QCoro::Task<QByteArray> continueAsync(const QByteArray &challenge, std::stop_token token) = 0;
};

}
