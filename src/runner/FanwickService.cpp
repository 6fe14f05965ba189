#include "runner/FanwickService.h"

#include "core/Errors.h"
#include "core/diagnostics/SecretScrubber.h"
#include "runner/AsyncSemaphore.h"
#include "runner/FanwickException.h"
#include "runner/NumberText.h"
#include "runner/RunValues.h"
#include "runner/ScriptSplitter.h"
#include "sql/SqlPasswordRequiredException.h"
#include "sql/tds/SqlCommand.h"
#include "sql/tds/SqlConnection.h"
#include "sql/tds/SqlDataReader.h"
#include "sql/tds/SqlException.h"
#include "sql/tds/SqlTransaction.h"
#include "sql/tds/TlsChannel.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <limits>
#include <utility>

namespace Tarnwell::Fanwick {

namespace {

using Core::Diagnostics::SecretScrubber;
using Sql::SqlTarget;
namespace Tds = Sql::Tds;

const QString StoppedError = QStringLiteral("The run was stopped.");
const QString NotRunStopped = QStringLiteral("Not run: the run was stopped.");

QString RowsAffectedText(qint64 count)
{
    if (count == 1)
        return QStringLiteral("(1 row affected)");
    return QStringLiteral("(") + Detail::InvariantGrouped(count) + QStringLiteral(" rows affected)");
}

QString WhereText(const SqlTarget &target)
{
    return target.Database() + QStringLiteral(" on ") + target.Server();
}

// The run's own thread: its event loop carries every connection of the run.
class RunThread
{
public:
    RunThread()
    {
        m_thread.setObjectName(QStringLiteral("Fanwick run"));
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        // Deleted on its own thread as the thread ends.
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        // On the ending thread, before wait() returns.
        QObject::connect(&m_thread, &QThread::finished, [] { Tds::TlsChannel::EndThread(); });
        m_thread.start();
    }
    ~RunThread()
    {
        // The run's work is over by now; this only lets the event loop end.
        m_thread.quit();
        m_thread.wait();
    }
    RunThread(const RunThread &) = delete;
    RunThread &operator=(const RunThread &) = delete;

    QObject *Context() const { return m_context; }

private:
    QThread m_thread;
    QObject *m_context;
};

// How a failure of one database's run is handled, in the order the cases are tested.
enum class FailureKind { Stopped, SqlErrorOnOpenConnection, OtherFailure, NotAnOutcome };

FailureKind Classify(const std::exception_ptr &failure, const std::stop_token &token,
                     const Tds::SqlConnection *connection)
{
    bool isSql = false;
    bool isInvalidOperation = false;
    bool isCancellation = false;
    try {
        std::rethrow_exception(failure);
    } catch (const Tds::SqlException &) {
        isSql = true;
    } catch (const Core::InvalidOperationException &) {
        isInvalidOperation = true;
    } catch (const Core::OperationCanceledException &) {
        isCancellation = true;
    } catch (...) {
    }
    if (token.stop_requested() && (isCancellation || isSql || isInvalidOperation))
        return FailureKind::Stopped;
    if (isSql && connection && connection->isOpen())
        return FailureKind::SqlErrorOnOpenConnection;
    if (isSql || isInvalidOperation)
        return FailureKind::OtherFailure;
    return FailureKind::NotAnOutcome;
}

// A status call made on the caller's thread for a database waiting on the run's thread.
struct StatusCall {
    Detail::AsyncSemaphore finished{0};
    std::exception_ptr error;
};

QCoro::Task<void> CallStatusAsync(FanwickService::StatusFunction status, QString text,
                                  std::shared_ptr<StatusCall> call)
{
    try {
        co_await status(std::move(text));
    } catch (...) {
        call->error = std::current_exception();
    }
    call->finished.Release();
}

}

// ---------------------------------------------------------------------------------------------
// The state one run shares between its database tasks.

struct FanwickService::Run {
    Run(std::shared_ptr<Sql::ISqlService> sqlService, SharedList<SqlTarget> runTargets, QString runScript,
        RunOptions runOptions, StatusFunction statusFunction, std::stop_token runToken)
        : sql(std::move(sqlService))
        , targets(std::move(runTargets))
        , script(std::move(runScript))
        , options(std::move(runOptions))
        , status(std::move(statusFunction))
        , token(std::move(runToken))
        , outcomes(targets.size())
        , failures(targets.size())
        , remaining(targets.size())
    {
    }

    const std::shared_ptr<Sql::ISqlService> sql;
    const SharedList<SqlTarget> targets;
    const QString script;
    // Split on the run's first thread before any database starts; read-only from then on.
    std::shared_ptr<const QList<ScriptBatch>> batches;
    const RunOptions options;
    const StatusFunction status;
    const std::stop_token token;

    // The next database a lane takes.
    std::atomic<std::size_t> nextIndex{0};
    Detail::AsyncSemaphore statusGate{1};
    RunStop stop;

    // The caller's thread (status calls, the end of the run) and the run's own threads; the
    // first of these starts the lanes and gathers the outcomes.
    QPointer<QObject> callerContext;
    std::vector<QObject *> threadContexts;

    // Each database writes only its own entries; they are read once all have ended.
    std::vector<std::optional<DatabaseRun>> outcomes;
    std::vector<std::exception_ptr> failures;
    std::atomic<std::size_t> remaining;
    Detail::AsyncSemaphore allEnded{0};

    std::optional<RunResult> result;
    std::exception_ptr failure;
    // Released once when the run's threads are done with the run.
    Detail::AsyncSemaphore done{0};
};

FanwickService::FanwickService(std::shared_ptr<Sql::ISqlService> sql)
    : m_sql(std::move(sql))
{
    if (!m_sql)
        throw Core::ArgumentException(QStringLiteral("A SQL service is required."), QStringLiteral("sql"));
}

int FanwickService::RunThreadsFor(int atATime) noexcept
{
    return std::clamp(atATime, 1, MaxRunThreads);
}

QCoro::Task<RunResult> FanwickService::RunAsync(SharedList<SqlTarget> targets, QString script, RunOptions options,
                                                StatusFunction status, std::stop_token token) const
{
    if (targets.empty())
        throw FanwickException(QStringLiteral("Pick the databases to run the script on."));

    QObject callerContext;
    auto run = std::make_shared<Run>(m_sql, std::move(targets), std::move(script), std::move(options),
                                     std::move(status), std::move(token));
    run->callerContext = &callerContext;
    std::vector<std::unique_ptr<RunThread>> threads;
    const int threadCount = std::min<int>(RunThreadsFor(run->options.AtATime()), int(run->targets.size()));
    for (int i = 0; i < threadCount; ++i) {
        threads.push_back(std::make_unique<RunThread>());
        run->threadContexts.push_back(threads.back()->Context());
    }
    // Detached on the first run thread: it ends by releasing `done`, and frees itself.
    QMetaObject::invokeMethod(run->threadContexts.front(), [run] { RunOnEngineAsync(run); }, Qt::QueuedConnection);
    co_await run->done.WaitAsync(&callerContext);
    if (run->failure)
        std::rethrow_exception(run->failure);
    co_return std::move(*run->result);
}

QCoro::Task<void> FanwickService::RunOnEngineAsync(std::shared_ptr<Run> run)
{
    try {
        RunResult result = co_await RunDatabasesAsync(run);
        run->result.emplace(std::move(result));
    } catch (...) {
        run->failure = std::current_exception();
    }
    run->done.Release();
}

QCoro::Task<RunResult> FanwickService::RunDatabasesAsync(std::shared_ptr<Run> run)
{
    // Split here rather than on the caller's thread: a long script takes a while.
    run->batches = std::make_shared<const QList<ScriptBatch>>(ScriptSplitter::Split(run->script));
    if (run->batches->isEmpty())
        throw FanwickException(QStringLiteral("The script is empty. Type or open the SQL to run."));
    QObject *const coordinator = run->threadContexts.front();
    // AtATime lanes, spread over the run's threads, each running one database after another:
    // a database that ends hands its place to the next on the same thread at once, with no
    // trip through another thread's event loop.
    const std::size_t lanes = std::min(run->targets.size(), std::size_t(std::max(run->options.AtATime(), 1)));
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        QObject *const context = run->threadContexts[lane % run->threadContexts.size()];
        QMetaObject::invokeMethod(context, [run, context] { LaneAsync(run, context); }, Qt::QueuedConnection);
    }
    co_await run->allEnded.WaitAsync(coordinator);

    for (const std::exception_ptr &failure : run->failures)
        if (failure)
            std::rethrow_exception(failure);
    std::vector<DatabaseRun> databases;
    databases.reserve(run->outcomes.size());
    for (std::optional<DatabaseRun> &outcome : run->outcomes)
        databases.push_back(std::move(*outcome));
    co_return RunResult(SharedList<DatabaseRun>(std::move(databases)), std::int32_t(run->batches->size()));
}

QCoro::Task<void> FanwickService::LaneAsync(std::shared_ptr<Run> run, QObject *context)
{
    // Databases are taken in list order, whatever lane or thread is free first. After a stop
    // each remaining database is still taken and ends at once.
    for (;;) {
        const std::size_t index = run->nextIndex.fetch_add(1);
        if (index >= run->targets.size())
            break;
        co_await DatabaseTaskAsync(run, index, context);
    }
}

QCoro::Task<void> FanwickService::DatabaseTaskAsync(std::shared_ptr<Run> run, std::size_t index, QObject *context)
{
    // One of the run's AtATime places from here on.
    const SqlTarget &target = run->targets[index];
    try {
        if (run->token.stop_requested()) {
            run->outcomes[index] = NotRun(target, NotRunStopped);
        } else if (std::optional<QString> failedIn = run->stop.FailedIn()) {
            run->outcomes[index] =
                NotRun(target, QStringLiteral("Not run: the run stopped after an error in ") + *failedIn +
                                   QStringLiteral("."));
        } else {
            if (run->status) {
                co_await run->statusGate.WaitAsync(context);
                auto call = std::make_shared<StatusCall>();
                QMetaObject::invokeMethod(
                    run->callerContext.data(),
                    [status = run->status, text = QStringLiteral("Running ") + WhereText(target), call] {
                        CallStatusAsync(status, text, call);
                    },
                    Qt::QueuedConnection);
                co_await call->finished.WaitAsync(context);
                run->statusGate.Release();
                if (call->error)
                    std::rethrow_exception(call->error);
            }
            DatabaseRun outcome = co_await RunOneAsync(run->sql, target, run->batches, run->options, run->token);
            if (outcome.State() == RunState::Failed && run->options.StopOnFirstError())
                run->stop.TrySetFailedIn(WhereText(target));
            run->outcomes[index] = std::move(outcome);
        }
    } catch (const Sql::SqlPasswordRequiredException &error) {
        // Only this database ends: the others' outcomes stand, and the caller can ask for the
        // password and run just the databases marked here.
        run->outcomes[index] = PasswordRequired(target, error.message());
    } catch (...) {
        run->failures[index] = std::current_exception();
    }
    if (--run->remaining == 0)
        run->allEnded.Release();
}

QCoro::Task<DatabaseRun> FanwickService::RunOneAsync(std::shared_ptr<Sql::ISqlService> sql, SqlTarget target,
                                                     std::shared_ptr<const QList<ScriptBatch>> batches,
                                                     RunOptions options, std::stop_token token)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    Collected collected(options.MaxRows());
    std::int32_t batchesRun = 0;
    // Declared in this order so the transaction goes before its connection, whatever happens.
    std::unique_ptr<Tds::SqlConnection> connection;
    std::unique_ptr<Tds::SqlTransaction> transaction;
    std::optional<DatabaseRun> outcome;
    std::exception_ptr failure;

    try {
        connection = co_await sql->OpenAsync(target, token);
        // Subscribed only now, so the login's own messages stay out of the run's.
        QObject::connect(connection.get(), &Tds::SqlConnection::infoMessage, connection.get(),
                         [&collected](const Tds::SqlErrors &messages) { collected.Info(messages); });
        if (options.TransactionPerDatabase())
            transaction = co_await connection->beginTransactionAsync(token);
        for (const ScriptBatch &batch : *batches) {
            for (qint32 execution = 0; execution < batch.Repeat(); ++execution)
                co_await RunBatchAsync(*connection, transaction.get(), batch, options, collected, token);
            ++batchesRun;
        }
        if (transaction)
            co_await transaction->commitAsync(token);
        outcome = collected.Result(target, RunState::Succeeded, batchesRun, stopwatch.elapsed(), std::nullopt, false);
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        switch (Classify(failure, token, connection.get())) {
        case FailureKind::Stopped: {
            const bool rolledBack = co_await RollBackAsync(transaction.get());
            collected.Note(rolledBack ? QStringLiteral("Stopped. Its transaction was rolled back, so nothing in it changed.")
                                      : QStringLiteral("Stopped part way. What ran before the stop stays."),
                           true);
            outcome = collected.Result(target, RunState::Stopped, batchesRun, stopwatch.elapsed(), StoppedError,
                                       rolledBack);
            break;
        }
        case FailureKind::SqlErrorOnOpenConnection: {
            // The batch that was running, or the last one when all had finished (a failed commit).
            const qsizetype running = std::min<qsizetype>(batchesRun, batches->size() - 1);
            try {
                std::rethrow_exception(failure);
            } catch (const Tds::SqlException &error) {
                collected.Errors(error, batches->at(running));
            }
            const bool rolledBack = co_await RollBackAsync(transaction.get());
            if (rolledBack)
                collected.Note(QStringLiteral("The transaction was rolled back, so nothing in this database changed."),
                               false);
            outcome = collected.Result(target, RunState::Failed, batchesRun, stopwatch.elapsed(), collected.FirstError(),
                                       rolledBack);
            break;
        }
        case FailureKind::OtherFailure: {
            const QString message = SecretScrubber::WithoutSqlValues(Core::messageOf(failure));
            collected.Note(message, true);
            const qint64 milliseconds = stopwatch.elapsed();
            const bool rolledBack = co_await RollBackAsync(transaction.get());
            outcome = collected.Result(target, RunState::Failed, batchesRun, milliseconds, message, rolledBack);
            break;
        }
        case FailureKind::NotAnOutcome:
            break;
        }
    }

    transaction.reset();
    connection.reset();
    if (!outcome)
        std::rethrow_exception(failure);
    co_return std::move(*outcome);
}

QCoro::Task<void> FanwickService::RunBatchAsync(Tds::SqlConnection &connection, Tds::SqlTransaction *transaction,
                                                const ScriptBatch &batch, const RunOptions &options,
                                                Collected &collected, std::stop_token token)
{
    Tds::SqlCommand command(connection, batch.Text(), transaction);
    command.setCommandTimeout(std::max(options.TimeoutSeconds(), 0));
    // A cell shows only the first bytes of a binary value: the rest is counted on the wire,
    // never held, however long the value.
    command.setBinaryBytesKept(RunValues::ShownBytes);
    QObject::connect(&command, &Tds::SqlCommand::statementCompleted, &command,
                     [&collected](qint64 count) { collected.Note(RowsAffectedText(count), false); });
    std::unique_ptr<Tds::SqlDataReader> reader = co_await command.executeReaderAsync(token);
    for (;;) {
        if (reader->fieldCount() > 0)
            co_await collected.ReadAsync(*reader, token);
        const bool more = co_await reader->nextResultAsync(token);
        if (!more)
            break;
    }
    co_await reader->closeAsync();
    if (reader->recordsAffected() > 0)
        collected.AddRowsAffected(reader->recordsAffected());
}

QCoro::Task<bool> FanwickService::RollBackAsync(Tds::SqlTransaction *transaction)
{
    // Ended by the server already (an error that rolled it back) or cut off with its connection.
    if (!transaction || !transaction->isActive())
        co_return false;
    try {
        // No token: a stop must still undo what the database did.
        co_await transaction->rollbackAsync();
    } catch (const Tds::SqlException &) {
        co_return false;
    } catch (const Core::InvalidOperationException &) {
        co_return false;
    }
    co_return true;
}

DatabaseRun FanwickService::NotRun(const SqlTarget &target, const QString &text)
{
    return DatabaseRun(target, RunState::NotRun, SharedList<RunMessage>{RunMessage(text, false)},
                       SharedList<RunResultSet>(), 0, 0, 0, std::nullopt, false);
}

DatabaseRun FanwickService::PasswordRequired(const SqlTarget &target, const QString &text)
{
    return DatabaseRun(target, RunState::NotRun, SharedList<RunMessage>{RunMessage(text, true)},
                       SharedList<RunResultSet>(), 0, 0, 0, text, false, true);
}

// ---------------------------------------------------------------------------------------------
// RunStop

std::optional<QString> FanwickService::RunStop::FailedIn() const
{
    std::shared_ptr<const QString> failedIn = m_failedIn.load();
    if (!failedIn)
        return std::nullopt;
    return *failedIn;
}

bool FanwickService::RunStop::TrySetFailedIn(const QString &where)
{
    std::shared_ptr<const QString> absent;
    return m_failedIn.compare_exchange_strong(absent, std::make_shared<const QString>(where));
}

// ---------------------------------------------------------------------------------------------
// Collected

FanwickService::Collected::Collected(std::int32_t maxRows)
    : m_maxRows(maxRows)
{
}

void FanwickService::Collected::Note(const QString &text, bool isError, std::optional<std::int32_t> line,
                                     std::optional<std::int32_t> number)
{
    std::lock_guard lock(m_gate);
    if (isError && !m_firstError)
        m_firstError = line ? QStringLiteral("Line ") + QString::number(*line) + QStringLiteral(": ") + text : text;
    if (m_messages.size() >= std::size_t(MaxMessages)) {
        if (m_messagesLeftOut < std::numeric_limits<std::int32_t>::max())
            ++m_messagesLeftOut;
        return;
    }
    m_messages.emplace_back(text, isError, line, number);
}

void FanwickService::Collected::Info(const Tds::SqlErrors &messages)
{
    for (const Tds::SqlError &message : messages)
        Note(message.message, false);
}

void FanwickService::Collected::Errors(const Tds::SqlException &error, const ScriptBatch &batch)
{
    for (const Tds::SqlError &each : error.errors()) {
        if (!each.isError()) {
            Note(each.message, false);
            continue;
        }
        std::optional<std::int32_t> line;
        if (each.lineNumber >= 1)
            line = batch.Line() + each.lineNumber - 1;
        Note(SecretScrubber::WithoutSqlValues(each.message), true, line, each.number);
    }
    if (!FirstError())
        Note(SecretScrubber::WithoutSqlValues(error.message()), true);
}

QCoro::Task<void> FanwickService::Collected::ReadAsync(Tds::SqlDataReader &reader, std::stop_token token)
{
    const int columnCount = reader.fieldCount();
    std::vector<QString> columns;
    columns.reserve(std::size_t(columnCount));
    for (int column = 0; column < columnCount; ++column) {
        const QString name = reader.name(column);
        columns.push_back(name.isEmpty() ? QStringLiteral("(No column name)") : name);
    }

    bool keepSet;
    {
        std::lock_guard lock(m_gate);
        keepSet = m_resultSets.size() < std::size_t(MaxResultSets);
    }
    // Rows past the cap (and every row of a set past the cap on sets) are read and counted
    // but never turned into text.
    const std::size_t keepRows = keepSet ? std::size_t(std::max(m_maxRows, 0)) : 0;
    std::vector<RunRow> rows;
    std::int64_t counted = 0;
    while (rows.size() < keepRows) {
        // Most rows are already here: only an empty buffer waits.
        const std::optional<bool> buffered = reader.readBuffered();
        bool read = buffered.value_or(false);
        if (!buffered)
            read = co_await reader.readAsync(token);
        if (!read)
            break;
        ++counted;
        rows.push_back(Row(reader));
    }
    if (rows.size() == keepRows) {
        const std::int64_t skipped = co_await reader.skipRowsAsync(token);
        counted = SaturatingAdd(counted, skipped);
    }

    std::lock_guard lock(m_gate);
    if (!keepSet || m_resultSets.size() >= std::size_t(MaxResultSets)) {
        if (m_setsLeftOut < std::numeric_limits<std::int32_t>::max())
            ++m_setsLeftOut;
        co_return;
    }
    m_resultSets.emplace_back(SharedList<QString>(std::move(columns)), SharedList<RunRow>(std::move(rows)),
                              TotalRowsOf(counted));
}

RunRow FanwickService::Collected::Row(const Tds::SqlDataReader &reader)
{
    // The cells go through one list per thread on their way into the row's one block.
    thread_local std::vector<RunCell> cells;
    const int columnCount = reader.fieldCount();
    cells.resize(std::size_t(columnCount));
    for (int column = 0; column < columnCount; ++column)
        cells[std::size_t(column)] = Value(reader, column);
    RunRow row(cells);
    // Nothing of this row stays alive in the list.
    for (RunCell &cell : cells)
        cell.reset();
    return row;
}

std::optional<QString> FanwickService::Collected::Value(const Tds::SqlDataReader &reader, int column)
{
    // The client hands undecodable types (CLR types and the like) over as raw bytes, which
    // RunValues shows as hexadecimal, so a cell never fails.
    return RunValues::Text(reader.value(column));
}

void FanwickService::Collected::AddRowsAffected(std::int64_t rows)
{
    std::int64_t current = m_rowsAffected.load();
    while (!m_rowsAffected.compare_exchange_weak(current, SaturatingAdd(current, rows))) {
    }
}

std::optional<QString> FanwickService::Collected::FirstError() const
{
    std::lock_guard lock(m_gate);
    return m_firstError;
}

DatabaseRun FanwickService::Collected::Result(const SqlTarget &target, RunState state, std::int32_t batchesRun,
                                              std::int64_t milliseconds, std::optional<QString> error,
                                              bool rolledBack) const
{
    std::lock_guard lock(m_gate);
    std::vector<RunMessage> messages = m_messages;
    if (m_messagesLeftOut > 0)
        messages.emplace_back(Detail::UserGrouped(m_messagesLeftOut) + QStringLiteral(" more messages were left out."),
                              false);
    if (m_setsLeftOut > 0)
        messages.emplace_back(Detail::UserGrouped(m_setsLeftOut) +
                                  QStringLiteral(" more result sets were left out; only the first ") +
                                  QString::number(MaxResultSets) + QStringLiteral(" are kept."),
                              false);
    return DatabaseRun(target, state, SharedList<RunMessage>(std::move(messages)),
                       SharedList<RunResultSet>(std::vector<RunResultSet>(m_resultSets)), m_rowsAffected.load(),
                       batchesRun, milliseconds, std::move(error), rolledBack);
}

std::int32_t FanwickService::Collected::TotalRowsOf(std::int64_t counted) noexcept
{
    return std::int32_t(std::clamp<std::int64_t>(counted, 0, std::numeric_limits<std::int32_t>::max()));
}

std::int64_t FanwickService::Collected::SaturatingAdd(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

}
