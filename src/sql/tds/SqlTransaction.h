#pragma once

#include "sql/tds/AllHeaders.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <stop_token>

namespace Tarnwell::Sql::Tds {

class Session;

// A local transaction begun on a connection. The server's descriptor is tracked through
// ENVCHANGE, so isActive() turns false when the server ends the transaction on its own (an
// error that rolls it back, a COMMIT in a batch). One still open when the object goes away is
// rolled back before the connection's next request (and by the server when the connection closes).
class SqlTransaction
{
public:
    // How long a rollback may take before the connection is given up (the server then rolls back).
    static constexpr int RollbackSeconds = 60;

    ~SqlTransaction();
    SqlTransaction(const SqlTransaction &) = delete;
    SqlTransaction &operator=(const SqlTransaction &) = delete;

    TransactionDescriptor descriptor() const { return m_descriptor; }
    // Still open on the server, on an open connection.
    bool isActive() const;

    QCoro::Task<void> commitAsync(std::stop_token token = {});
    // Works after a cancelled command too; on failure the connection is closed, which makes the
    // server roll back.
    QCoro::Task<void> rollbackAsync(std::stop_token token = {});

private:
    friend class SqlConnection;
    SqlTransaction(std::weak_ptr<Session> session, TransactionDescriptor descriptor);
    std::shared_ptr<Session> activeSession() const;

    std::weak_ptr<Session> m_session;
    TransactionDescriptor m_descriptor;
    bool m_finished = false;
};

}
