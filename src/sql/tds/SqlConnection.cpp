#include "sql/tds/SqlConnection.h"

#include "core/Errors.h"
#include "sql/tds/BrowserClient.h"
#include "sql/tds/Session.h"
#include "sql/tds/SqlException.h"
#include "sql/tds/SqlTransaction.h"

#include <QPointer>

namespace Tarnwell::Sql::Tds {

SqlConnection::SqlConnection(SqlConnectionStringBuilder settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_browserPort(BrowserClient::DefaultPort),
      m_maxValueBytes(ValueDecoder::DefaultMaxValueBytes)
{
}

SqlConnection::~SqlConnection()
{
    close();
}

void SqlConnection::setCredential(SqlCredential credential)
{
    m_credential = std::move(credential);
}

void SqlConnection::setAccessTokenCallback(AccessTokenCallback callback)
{
    m_accessTokenCallback = std::move(callback);
}

void SqlConnection::setIntegratedAuthenticator(std::shared_ptr<IntegratedAuthenticator> authenticator)
{
    m_authenticator = std::move(authenticator);
}

void SqlConnection::setExtraCertificateAuthorities(const QString &pemFile)
{
    m_extraCertificateAuthorities = pemFile;
}

void SqlConnection::setBrowserPort(quint16 port)
{
    m_browserPort = port;
}

void SqlConnection::setMaxValueBytes(qsizetype bytes)
{
    m_maxValueBytes = bytes;
}

QCoro::Task<void> SqlConnection::openAsync(std::stop_token token)
{
    if (m_session && m_session->isOpen())
        throw Core::InvalidOperationException(QStringLiteral("The connection is already open."));
    SessionSettings settings;
    settings.dataSource = m_settings.dataSource();
    settings.database = m_settings.initialCatalog();
    settings.applicationName = m_settings.applicationName();
    settings.trustServerCertificate = m_settings.trustServerCertificate();
    settings.integratedSecurity = m_settings.integratedSecurity();
    settings.connectTimeout = std::chrono::seconds(m_settings.connectTimeout());
    settings.packetSize = m_settings.packetSize();
    if (m_credential) {
        settings.userName = m_credential->userName;
        settings.password = m_credential->password;
    }
    settings.accessTokenCallback = m_accessTokenCallback;
    settings.integratedAuthenticator = m_authenticator;
    settings.extraCaFile = m_extraCertificateAuthorities;
    settings.browserPort = m_browserPort;
    settings.maxValueBytes = m_maxValueBytes;

    auto session = std::make_shared<Session>(std::move(settings));
    QPointer<SqlConnection> self(this);
    session->infoHandler = [self](const SqlError &message) {
        if (self)
            emit self->infoMessage(SqlErrors{message});
    };
    m_session = session;
    co_await session->openAsync(token);
}

void SqlConnection::close()
{
    if (m_session) {
        m_session->infoHandler = nullptr;
        m_session->close();
        m_session.reset();
    }
}

bool SqlConnection::isOpen() const
{
    return m_session && m_session->isOpen();
}

QString SqlConnection::serverVersion() const
{
    return m_session ? m_session->serverVersion() : QString();
}

QString SqlConnection::database() const
{
    return m_session ? m_session->database() : QString();
}

QString SqlConnection::host() const
{
    return m_session ? m_session->host() : QString();
}

std::shared_ptr<Session> SqlConnection::openSession() const
{
    if (!m_session || !m_session->isOpen())
        throw Core::InvalidOperationException(QStringLiteral("The connection is not open."));
    return m_session;
}

QCoro::Task<std::unique_ptr<SqlTransaction>> SqlConnection::beginTransactionAsync(std::stop_token token, IsolationLevel isolation)
{
    auto session = openSession();
    if (session->hasLiveTransaction())
        throw Core::InvalidOperationException(QStringLiteral("A transaction is already open on this connection."));
    const QDeadlineTimer deadline(QDeadlineTimer::Forever);
    auto request = [isolation](TransactionDescriptor current) { return TransactionManagerRequest::begin(current, isolation); };
    co_await session->beginRequestAsync(PacketType::TransactionManager, request, deadline, token, 0);
    co_await session->finishResponseAsync(deadline, token);
    const TransactionDescriptor descriptor = session->transactionDescriptor();
    if (descriptor == 0)
        throw SqlException(QStringLiteral("The server did not start a transaction."), SqlFailure::Protocol);
    co_return std::unique_ptr<SqlTransaction>(new SqlTransaction(session, descriptor));
}

}
