#pragma once

#include "runner/DatabaseRun.h"
#include "runner/RunMessage.h"
#include "runner/RunOptions.h"
#include "runner/RunResult.h"
#include "runner/RunResultSet.h"
#include "runner/RunState.h"
#include "runner/ScriptBatch.h"
#include "runner/SharedList.h"
#include "sql/ISqlService.h"
#include "sql/SqlTarget.h"
#include "sql/tds/SqlError.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace Tarnwell::Sql::Tds {
class SqlConnection;
class SqlDataReader;
class SqlException;
class SqlTransaction;
}

namespace Tarnwell::Fanwick {

// Runs one script on many databases, at most AtATime of them at once, and gives one
// DatabaseRun per database. Made for each run over that run's SQL service.
//
// Threads: RunAsync is awaited on the caller's thread (the UI thread, say) and resumes
// there. The databases' work runs on a few threads of the run's own, each with its own event
// loop: every connection of the run lives on one of them, so nothing a run does waits on the
// caller's event loop, except the status function, which is called on the caller's thread.
class FanwickService
{
public:
    // Told "Running <database> on <server>" before each database opens its connection,
    // on the caller's thread; the database waits for the task. Calls never overlap.
    using StatusFunction = std::function<QCoro::Task<void>(QString text)>;

    static constexpr int MaxMessages = 1000;
    static constexpr int MaxResultSets = 100;
    // The most threads one run uses: TLS handshakes and row decoding are CPU work, and the
    // databases of a run tend to start together, so their handshakes come in bursts that
    // fewer threads would queue.
    static constexpr int MaxRunThreads = 8;

    // How many threads of its own a run with this many databases at a time uses.
    static int RunThreadsFor(int atATime) noexcept;

    explicit FanwickService(std::shared_ptr<Sql::ISqlService> sql);

    // One DatabaseRun per target in target order, and the script's batch count. A stop
    // (the token) still gives a full result. A database whose SQL-login password is missing
    // or refused is NotRun with PasswordRequired set, the others run on. Throws
    // FanwickException when the run cannot start, and, once every database has ended, the
    // exception of the first database (in target order) that failed in a way that is no
    // outcome.
    QCoro::Task<RunResult> RunAsync(SharedList<Sql::SqlTarget> targets, QString script, RunOptions options,
                                    StatusFunction status = {}, std::stop_token token = {}) const;

    // Where a run stopped under stop-on-first-error: set once, by the first database that fails.
    class RunStop
    {
    public:
        std::optional<QString> FailedIn() const;
        // False when another database was first.
        bool TrySetFailedIn(const QString &where);

    private:
        std::atomic<std::shared_ptr<const QString>> m_failedIn;
    };

    // What one database's run gathers: messages, result sets and rows affected, within the
    // caps. Written by the database's flow and the client's message events.
    class Collected
    {
    public:
        explicit Collected(std::int32_t maxRows);

        void Note(const QString &text, bool isError, std::optional<std::int32_t> line = std::nullopt,
                  std::optional<std::int32_t> number = std::nullopt);
        // The informational messages of one event, as they are.
        void Info(const Sql::Tds::SqlErrors &messages);
        // The errors of a failed batch, pointed at script lines, row values taken out.
        void Errors(const Sql::Tds::SqlException &error, const ScriptBatch &batch);
        // Reads the current result set to its end: keeps MaxRows rows as text, counts them all.
        QCoro::Task<void> ReadAsync(Sql::Tds::SqlDataReader &reader, std::stop_token token);
        static std::optional<QString> Value(const Sql::Tds::SqlDataReader &reader, int column);
        // The current row's cells as text.
        static RunRow Row(const Sql::Tds::SqlDataReader &reader);
        void AddRowsAffected(std::int64_t rows);
        DatabaseRun Result(const Sql::SqlTarget &target, RunState state, std::int32_t batchesRun,
                           std::int64_t milliseconds, std::optional<QString> error, bool rolledBack) const;

        std::optional<QString> FirstError() const;
        std::int64_t RowsAffected() const { return m_rowsAffected.load(); }

        // A row count for a result set: more than the 32-bit record holds saturates at its
        // largest value instead of wrapping.
        static std::int32_t TotalRowsOf(std::int64_t counted) noexcept;
        // a + b, held at the largest 64-bit value instead of wrapping.
        static std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) noexcept;

    private:
        mutable std::mutex m_gate;
        std::vector<RunMessage> m_messages;
        std::vector<RunResultSet> m_resultSets;
        std::optional<QString> m_firstError;
        std::atomic<std::int64_t> m_rowsAffected{0};
        const std::int32_t m_maxRows;
        std::int32_t m_messagesLeftOut = 0;
        std::int32_t m_setsLeftOut = 0;
    };

private:
    struct Run;

    static QCoro::Task<void> RunOnEngineAsync(std::shared_ptr<Run> run);
    static QCoro::Task<RunResult> RunDatabasesAsync(std::shared_ptr<Run> run);
    static QCoro::Task<void> LaneAsync(std::shared_ptr<Run> run, QObject *context);
    static QCoro::Task<void> DatabaseTaskAsync(std::shared_ptr<Run> run, std::size_t index, QObject *context);
    static QCoro::Task<DatabaseRun> RunOneAsync(std::shared_ptr<Sql::ISqlService> sql, Sql::SqlTarget target,
                                                std::shared_ptr<const QList<ScriptBatch>> batches, RunOptions options,
                                                std::stop_token token);
    static QCoro::Task<void> RunBatchAsync(Sql::Tds::SqlConnection &connection, Sql::Tds::SqlTransaction *transaction,
                                           const ScriptBatch &batch, const RunOptions &options, Collected &collected,
                                           std::stop_token token);
    static QCoro::Task<bool> RollBackAsync(Sql::Tds::SqlTransaction *transaction);
    static DatabaseRun NotRun(const Sql::SqlTarget &target, const QString &text);
    static DatabaseRun PasswordRequired(const Sql::SqlTarget &target, const QString &text);

    std::shared_ptr<Sql::ISqlService> m_sql;
};

}
