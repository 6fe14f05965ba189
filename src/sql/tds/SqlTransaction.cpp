#include "sql/tds/SqlTransaction.h"

#include "core/Errors.h"
#include "sql/tds/PacketHeader.h"
#include "sql/tds/Session.h"
#include "sql/tds/TransactionManagerRequest.h"

namespace Tarnwell::Sql::Tds {

SqlTransaction::SqlTransaction(std::weak_ptr<Session> session, TransactionDescriptor descriptor)
    : m_session(std::move(session)), m_descriptor(descriptor)
{
}

SqlTransaction::~SqlTransaction()
{
    if (auto session = activeSession())
        session->rollBackLater(m_descriptor);
}

std::shared_ptr<Session> SqlTransaction::activeSession() const
{
    auto session = m_session.lock();
    if (m_finished || !session || !session->isOpen() || session->transactionDescriptor() != m_descriptor)
        return nullptr;
    return session;
}

bool SqlTransaction::isActive() const
{
    return activeSession() != nullptr;
}

QCoro::Task<void> SqlTransaction::commitAsync(std::stop_token token)
{
    auto session = activeSession();
    if (!session)
        throw Core::InvalidOperationException(QStringLiteral("The transaction has already ended."));
    m_finished = true;
    const QDeadlineTimer deadline(QDeadlineTimer::Forever);
    auto request = [descriptor = m_descriptor](TransactionDescriptor) { return TransactionManagerRequest::commit(descriptor); };
    co_await session->beginRequestAsync(PacketType::TransactionManager, request, deadline, token, 0);
    co_await session->finishResponseAsync(deadline, token);
}

QCoro::Task<void> SqlTransaction::rollbackAsync(std::stop_token token)
{
    auto session = activeSession();
    if (!session)
        throw Core::InvalidOperationException(QStringLiteral("The transaction has already ended."));
    m_finished = true;
    const QDeadlineTimer deadline{std::chrono::seconds{RollbackSeconds}};
    std::exception_ptr failure;
    try {
        auto request = [descriptor = m_descriptor](TransactionDescriptor) { return TransactionManagerRequest::rollback(descriptor); };
        co_await session->beginRequestAsync(PacketType::TransactionManager, request, deadline, token, RollbackSeconds);
        co_await session->finishResponseAsync(deadline, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Closing the connection makes the server roll the transaction back.
        if (session->transactionDescriptor() == m_descriptor)
            session->close();
        std::rethrow_exception(failure);
    }
}

}
