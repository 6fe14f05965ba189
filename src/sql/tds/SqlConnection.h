#pragma once

#include "sql/tds/AccessTokenResources.h"
#include "sql/tds/IntegratedAuthenticator.h"
#include "sql/tds/SqlConnectionStringBuilder.h"
#include "sql/tds/SqlCredential.h"
#include "sql/tds/SqlError.h"
#include "sql/tds/TransactionManagerRequest.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnwell::Sql::Tds {

class Session;
class SqlTransaction;

// A connection to SQL Server over TDS 7.4, always encrypted. Give it its settings and one
// sign-in (a SqlCredential, an access-token callback, or integrated security with an
// authenticator), then open it. Use it from the thread that opened it; that thread needs an
// event loop. Every failure is a SqlException, except a stop (OperationCanceledException) and
// whatever the access-token callback throws, which passes through unchanged.
class SqlConnection : public QObject
{
    Q_OBJECT

public:
    explicit SqlConnection(SqlConnectionStringBuilder settings, QObject *parent = nullptr);
    ~SqlConnection() override;

    const SqlConnectionStringBuilder &settings() const { return m_settings; }
    void setCredential(SqlCredential credential);
    void setAccessTokenCallback(AccessTokenCallback callback);
    void setIntegratedAuthenticator(std::shared_ptr<IntegratedAuthenticator> authenticator);
    // A PEM file of certificate authorities trusted beside the system's (for test servers).
    void setExtraCertificateAuthorities(const QString &pemFile);
    // Where the SQL Server Browser listens (UDP), for named instances without a port.
    void setBrowserPort(quint16 port);
    // The largest single value kept from a reply.
    void setMaxValueBytes(qsizetype bytes);

    QCoro::Task<void> openAsync(std::stop_token token = {});
    void close();
    bool isOpen() const;
    // "16.00.4135" style, as LOGINACK gives it.
    QString serverVersion() const;
    // The current database, as the server last reported it.
    QString database() const;
    // The host the connection ended up on (it differs from the data source after routing).
    QString host() const;

    QCoro::Task<std::unique_ptr<SqlTransaction>> beginTransactionAsync(std::stop_token token = {},
                                                                       IsolationLevel isolation = IsolationLevel::Unspecified);

signals:
    // SQL Server's informational messages (severity 10 or less), as they arrive.
    void infoMessage(const Tarnwell::Sql::Tds::SqlErrors &messages);

private:
    friend class SqlCommand;
    std::shared_ptr<Session> openSession() const;

    SqlConnectionStringBuilder m_settings;
    std::optional<SqlCredential> m_credential;
    AccessTokenCallback m_accessTokenCallback;
    std::shared_ptr<IntegratedAuthenticator> m_authenticator;
    QString m_extraCertificateAuthorities;
    quint16 m_browserPort;
    qsizetype m_maxValueBytes;
    std::shared_ptr<Session> m_session;
};

}
