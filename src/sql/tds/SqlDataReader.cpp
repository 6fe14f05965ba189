#include "sql/tds/SqlDataReader.h"

#include "core/Errors.h"
#include "sql/tds/Session.h"
#include "sql/tds/SqlCommand.h"
#include "sql/tds/SqlException.h"

#include <utility>

namespace Tarnwell::Sql::Tds {

namespace {

const Columns &noColumns()
{
    static const Columns none;
    return none;
}

}

SqlDataReader::SqlDataReader(std::shared_ptr<Session> session, QPointer<SqlCommand> command, QDeadlineTimer deadline)
    : m_session(std::move(session)), m_command(std::move(command)), m_deadline(deadline)
{
}

SqlDataReader::~SqlDataReader()
{
    if (m_position != Position::End)
        m_session->abandonResponse();
}

int SqlDataReader::fieldCount() const
{
    return m_position == Position::InRows && m_columns ? int(m_columns->size()) : 0;
}

const Columns &SqlDataReader::columns() const
{
    return m_position == Position::InRows && m_columns ? *m_columns : noColumns();
}

void SqlDataReader::checkOrdinal(int ordinal) const
{
    if (ordinal < 0 || ordinal >= fieldCount())
        throw Core::ArgumentException(QStringLiteral("There is no column %1 in the current result set.").arg(ordinal),
                                      QStringLiteral("ordinal"));
}

QString SqlDataReader::name(int ordinal) const
{
    checkOrdinal(ordinal);
    return (*m_columns)[ordinal].name;
}

QString SqlDataReader::dataTypeName(int ordinal) const
{
    checkOrdinal(ordinal);
    return (*m_columns)[ordinal].type.name();
}

const SqlValue &SqlDataReader::value(int ordinal) const
{
    checkOrdinal(ordinal);
    if (ordinal >= m_row.size())
        throw Core::InvalidOperationException(QStringLiteral("There is no current row; read one first."));
    return m_row[ordinal];
}

bool SqlDataReader::isNull(int ordinal) const
{
    return std::holds_alternative<SqlNull>(value(ordinal));
}

void SqlDataReader::noteDone(const DoneToken &done)
{
    if (!done.rowCount)
        return;
    const auto count = qint64(*done.rowCount);
    if (done.currentCommand != DoneToken::SelectCommand)
        m_recordsAffected = (m_recordsAffected < 0 ? 0 : m_recordsAffected) + count;
    if (m_command)
        emit m_command->statementCompleted(count);
}

void SqlDataReader::abandon() noexcept
{
    m_position = Position::End;
    m_row.clear();
}

template<typename Read>
auto SqlDataReader::guarded(Read &&read) -> decltype(read())
{
    try {
        return read();
    } catch (const SqlException &) {
        fail(std::current_exception());
    } catch (...) {
        abandon();
        throw;
    }
}

void SqlDataReader::fail(std::exception_ptr failure)
{
    abandon();
    // A server that ends the connection after a severe error (severity 20 and up) has
    // said why: its errors lead, the lost connection is their cause.
    if (!m_errors.isEmpty()) {
        SqlErrors errors = std::move(m_errors);
        m_errors.clear();
        throw SqlException(std::move(errors), failure);
    }
    std::rethrow_exception(failure);
}

// Takes one token (or the end of the reply) from the session: true when it is for the
// caller, false when the reader keeps it to itself.
bool SqlDataReader::accept(std::optional<Token> &item)
{
    if (!item) {
        m_position = Position::End;
        m_row.clear();
        if (!m_errors.isEmpty()) {
            SqlErrors errors = std::move(m_errors);
            m_errors.clear();
            throw SqlException(std::move(errors));
        }
        return true;
    }
    if (std::holds_alternative<RowToken>(*item))
        return m_errors.isEmpty();
    if (auto *message = std::get_if<MessageToken>(&*item)) {
        // An error fails the command: the rest of the reply is read past, then it throws.
        m_errors.append(message->message);
        m_session->setKeepRows(false);
        return false;
    }
    if (auto *done = std::get_if<DoneToken>(&*item))
        noteDone(*done);
    if (auto *status = std::get_if<ReturnStatusToken>(&*item))
        m_returnStatus = status->value;
    if (!m_errors.isEmpty())
        return false;
    return !(std::holds_alternative<EnvChangeToken>(*item) || std::holds_alternative<LoginAckToken>(*item)
             || std::holds_alternative<FeatureExtAckToken>(*item) || std::holds_alternative<SspiToken>(*item)
             || std::holds_alternative<FedAuthInfoToken>(*item));
}

// The next token for the caller when it is already here; false when the session must
// read from the network first.
bool SqlDataReader::tryNext(std::optional<Token> &item)
{
    if (m_lookahead) {
        item = std::move(m_lookahead);
        m_lookahead.reset();
        return true;
    }
    for (;;) {
        const bool here = guarded([&] { return m_session->tryNextToken(item); });
        if (!here)
            return false;
        if (accept(item))
            return true;
    }
}

QCoro::Task<std::optional<Token>> SqlDataReader::nextAsync(std::stop_token token)
{
    for (;;) {
        std::optional<Token> item;
        if (tryNext(item))
            co_return item;
        std::exception_ptr failure;
        try {
            item = co_await m_session->nextTokenAsync(m_deadline, token);
        } catch (const SqlException &) {
            failure = std::current_exception();
        } catch (...) {
            abandon();
            throw;
        }
        if (failure)
            fail(failure);
        if (accept(item))
            co_return item;
    }
}

// What a token means to a row read: true with a row, false at the end of the result set,
// nothing to read on (a row that was read past).
std::optional<bool> SqlDataReader::takeRow(std::optional<Token> &item)
{
    if (!item)
        return false;
    if (auto *row = std::get_if<RowToken>(&*item)) {
        if (row->skipped)
            return std::nullopt;
        std::swap(m_row, row->values);
        m_session->recycleRow(std::move(row->values));
        return true;
    }
    if (std::holds_alternative<DoneToken>(*item)) {
        m_position = Position::AfterResult;
        m_row.clear();
        return false;
    }
    if (std::holds_alternative<ColMetadataToken>(*item)) {
        m_lookahead = std::move(item);
        m_position = Position::AfterResult;
        m_row.clear();
        return false;
    }
    return std::nullopt;
}

std::optional<bool> SqlDataReader::readBuffered()
{
    if (m_position != Position::InRows)
        return false;
    for (;;) {
        if (m_lookahead || !m_errors.isEmpty()) {
            std::optional<Token> item;
            if (!tryNext(item))
                return std::nullopt;
            if (const std::optional<bool> read = takeRow(item))
                return read;
            continue;
        }
        // Rows go straight into m_row, without a token each.
        const Session::Received received = guarded([&] { return m_session->tryNextRow(&m_row, m_arrived); });
        if (received == Session::Received::Nothing)
            return std::nullopt;
        if (received == Session::Received::Row)
            return true;
        std::optional<Token> item = std::exchange(m_arrived, std::nullopt);
        if (!accept(item))
            continue;
        if (const std::optional<bool> read = takeRow(item))
            return read;
    }
}

QCoro::Task<bool> SqlDataReader::readAsync(std::stop_token token)
{
    if (const std::optional<bool> buffered = readBuffered())
        co_return *buffered;
    for (;;) {
        std::optional<Token> item;
        const bool here = tryNext(item);
        if (!here)
            item = co_await nextAsync(token);
        const std::optional<bool> read = takeRow(item);
        if (read)
            co_return *read;
    }
}

QCoro::Task<bool> SqlDataReader::advanceToResultAsync(std::stop_token token)
{
    m_row.clear();
    m_columns.reset();
    m_session->setKeepRows(true);
    for (;;) {
        std::optional<Token> item = co_await nextAsync(token);
        if (!item)
            co_return false;
        if (auto *metadata = std::get_if<ColMetadataToken>(&*item); metadata && !metadata->columns->isEmpty()) {
            m_columns = metadata->columns;
            m_position = Position::InRows;
            co_return true;
        }
        m_position = Position::AfterResult;
    }
}

QCoro::Task<qint64> SqlDataReader::skipRowsAsync(std::stop_token token)
{
    if (m_position != Position::InRows)
        co_return 0;
    qint64 count = 0;
    m_row.clear();
    m_session->setKeepRows(false);
    for (;;) {
        // Rows already received are passed without a suspension each.
        std::optional<Token> item;
        if (!tryNext(item))
            item = co_await nextAsync(token);
        if (!item)
            break;
        if (std::holds_alternative<RowToken>(*item)) {
            ++count;
            continue;
        }
        if (std::holds_alternative<DoneToken>(*item)) {
            m_position = Position::AfterResult;
            break;
        }
        if (std::holds_alternative<ColMetadataToken>(*item)) {
            m_lookahead = std::move(item);
            m_position = Position::AfterResult;
            break;
        }
    }
    m_session->setKeepRows(true);
    co_return count;
}

QCoro::Task<bool> SqlDataReader::nextResultAsync(std::stop_token token)
{
    if (m_position == Position::End)
        co_return false;
    if (m_position == Position::InRows)
        co_await skipRowsAsync(token);
    if (m_position == Position::End)
        co_return false;
    co_return co_await advanceToResultAsync(token);
}

QCoro::Task<void> SqlDataReader::closeAsync()
{
    if (m_position == Position::End)
        co_return;
    m_lookahead.reset();
    m_session->setKeepRows(false);
    for (;;) {
        // Bound to a variable: a co_await used directly as a condition leaks the frame with GCC 12.
        const std::optional<Token> item = co_await nextAsync({});
        if (!item)
            break;
    }
    m_session->setKeepRows(true);
}

}
