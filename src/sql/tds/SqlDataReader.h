#pragma once

#include "sql/SqlValue.h"
#include "sql/tds/SqlError.h"
#include "sql/tds/Tokens.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QPointer>

#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnwell::Sql::Tds {

class Session;
class SqlCommand;

// Reads the reply of a command: its result sets one after another and their rows. A result
// set's remaining rows can be read past without being decoded. Close it, or read it to the
// end, before the connection's next command; one dropped early is cancelled by that command.
class SqlDataReader
{
public:
    ~SqlDataReader();
    SqlDataReader(const SqlDataReader &) = delete;
    SqlDataReader &operator=(const SqlDataReader &) = delete;

    // Columns of the current result set (none before the first or after the last).
    int fieldCount() const;
    const Columns &columns() const;
    QString name(int ordinal) const;
    QString dataTypeName(int ordinal) const;

    // The next row of the current result set; false at its end.
    QCoro::Task<bool> readAsync(std::stop_token token = {});
    // The same when the answer has arrived already, without suspending: rows come many to a
    // packet, so a loop that tries this first and awaits readAsync only on nothing saves a
    // coroutine per row.
    std::optional<bool> readBuffered();
    // Reads past the rest of the current result set without decoding; the rows passed.
    QCoro::Task<qint64> skipRowsAsync(std::stop_token token = {});
    // Values of the current row.
    const SqlValue &value(int ordinal) const;
    bool isNull(int ordinal) const;
    const QList<SqlValue> &values() const { return m_row; }

    // Moves to the next result set; false when there is none.
    QCoro::Task<bool> nextResultAsync(std::stop_token token = {});
    // Reads the rest of the reply (within the command's time-out). Server errors met on the
    // way throw SqlException.
    QCoro::Task<void> closeAsync();
    bool isClosed() const { return m_position == Position::End; }

    // Rows changed by INSERT, UPDATE, DELETE and the like so far; -1 when none did.
    qint64 recordsAffected() const { return m_recordsAffected; }
    // The RETURN value of a procedure the batch ran, if one came.
    std::optional<std::int32_t> returnStatus() const { return m_returnStatus; }

private:
    friend class SqlCommand;
    enum class Position { BeforeResult, InRows, AfterResult, End };

    SqlDataReader(std::shared_ptr<Session> session, QPointer<SqlCommand> command, QDeadlineTimer deadline);
    QCoro::Task<std::optional<Token>> nextAsync(std::stop_token token);
    bool tryNext(std::optional<Token> &item);
    bool accept(std::optional<Token> &item);
    std::optional<bool> takeRow(std::optional<Token> &item);
    [[noreturn]] void fail(std::exception_ptr failure);
    // Ends the reader: no row, nothing more to read.
    void abandon() noexcept;
    // One read from the session's buffer: a server error fails the reader with the errors
    // it gathered, anything else ends it and goes on up.
    template<typename Read>
    auto guarded(Read &&read) -> decltype(read());
    QCoro::Task<bool> advanceToResultAsync(std::stop_token token);
    void noteDone(const DoneToken &done);
    void checkOrdinal(int ordinal) const;

    std::shared_ptr<Session> m_session;
    QPointer<SqlCommand> m_command;
    QDeadlineTimer m_deadline;
    Position m_position = Position::BeforeResult;
    std::shared_ptr<const Columns> m_columns;
    QList<SqlValue> m_row;
    std::optional<Token> m_lookahead;
    // Where a token that arrives between rows lands; empty otherwise. A member, so reading a
    // row does not clear a token's worth of stack each time.
    std::optional<Token> m_arrived;
    SqlErrors m_errors;
    qint64 m_recordsAffected = -1;
    std::optional<std::int32_t> m_returnStatus;
};

}
