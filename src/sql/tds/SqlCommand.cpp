#include "sql/tds/SqlCommand.h"

#include "core/Errors.h"
#include "sql/tds/Session.h"
#include "sql/tds/SqlBatchMessage.h"
#include "sql/tds/SqlConnection.h"
#include "sql/tds/SqlDataReader.h"
#include "sql/tds/SqlTransaction.h"

namespace Tarnwell::Sql::Tds {

SqlCommand::SqlCommand(SqlConnection &connection, QString text, SqlTransaction *transaction, QObject *parent)
    : QObject(parent), m_connection(&connection), m_text(std::move(text)), m_transaction(transaction)
{
}

QCoro::Task<std::unique_ptr<SqlDataReader>> SqlCommand::executeReaderAsync(std::stop_token token)
{
    if (!m_connection)
        throw Core::InvalidOperationException(QStringLiteral("The command's connection no longer exists."));
    auto session = m_connection->openSession();
    if (m_transaction && !m_transaction->isActive())
        throw Core::InvalidOperationException(QStringLiteral("The command's transaction has already ended."));
    if (m_text.trimmed().isEmpty())
        throw Core::InvalidOperationException(QStringLiteral("The command has no text."));
    const QDeadlineTimer deadline = m_timeoutSeconds > 0 ? QDeadlineTimer(std::chrono::seconds(m_timeoutSeconds))
                                                         : QDeadlineTimer(QDeadlineTimer::Forever);
    const std::optional<TransactionDescriptor> own = m_transaction ? std::optional(m_transaction->descriptor()) : std::nullopt;
    // Named, not a temporary: GCC 12 destroys a lambda converted to std::function inside a
    // co_await argument list twice.
    const Session::PayloadBuilder batch = [own, text = m_text](TransactionDescriptor current) {
        return SqlBatchMessage::encode(text, own.value_or(current));
    };
    co_await session->beginRequestAsync(PacketType::SqlBatch, batch, deadline, token, m_timeoutSeconds);
    session->setBinaryBytesKept(m_binaryBytesKept);
    std::unique_ptr<SqlDataReader> reader(new SqlDataReader(session, QPointer<SqlCommand>(this), deadline));
    co_await reader->advanceToResultAsync(token);
    co_return reader;
}

QCoro::Task<qint64> SqlCommand::executeNonQueryAsync(std::stop_token token)
{
    std::unique_ptr<SqlDataReader> reader = co_await executeReaderAsync(token);
    co_await reader->closeAsync();
    co_return reader->recordsAffected();
}

}
