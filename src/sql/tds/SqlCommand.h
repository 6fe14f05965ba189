#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <stop_token>

namespace Tarnwell::Sql::Tds {

class SqlConnection;
class SqlDataReader;
class SqlTransaction;

// One batch of T-SQL to run on a connection, optionally inside a transaction, with a time-out
// that bounds the whole execution (0: none). Stopping or running out of time sends ATTENTION
// and waits for the server to acknowledge it, so the connection stays usable.
class SqlCommand : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultTimeoutSeconds = 30;

    SqlCommand(SqlConnection &connection, QString text, SqlTransaction *transaction = nullptr, QObject *parent = nullptr);

    QString text() const { return m_text; }
    int commandTimeout() const { return m_timeoutSeconds; }
    // Seconds; 0 or less means no limit.
    void setCommandTimeout(int seconds) { m_timeoutSeconds = seconds > 0 ? seconds : 0; }
    // Binary values in the rows keep at most this many leading bytes; the rest is read past
    // and only counted (SqlBytes::droppedBytes). Negative, the default: every byte.
    void setBinaryBytesKept(qsizetype bytes) { m_binaryBytesKept = bytes; }

    // Positioned on the first result set, if any. Server errors of the batch throw SqlException
    // (from here or from the reader, where they come), once the rest of the reply has been read.
    QCoro::Task<std::unique_ptr<SqlDataReader>> executeReaderAsync(std::stop_token token = {});
    // Runs the batch to its end; the rows affected, or -1 when no statement changed rows.
    QCoro::Task<qint64> executeNonQueryAsync(std::stop_token token = {});

signals:
    // A statement finished with a row count (SELECT included).
    void statementCompleted(qint64 recordCount);

private:
    QPointer<SqlConnection> m_connection;
    QString m_text;
    SqlTransaction *m_transaction;
    int m_timeoutSeconds = DefaultTimeoutSeconds;
    qsizetype m_binaryBytesKept = -1;
};

}
