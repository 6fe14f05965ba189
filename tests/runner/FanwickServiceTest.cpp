#include "core/Errors.h"
#include "core/ISecretStore.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "core/diagnostics/SecretScrubber.h"
#include "core/identity/TokenCredential.h"
#include "runner/FanwickException.h"
#include "runner/FanwickService.h"
#include "sql/SqlPasswordRequiredException.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlService.h"
#include "sql/tds/SqlConnection.h"
#include "support/ErrorAs.h"
#include "support/TestMain.h"
#include "support/fakes/FakeCredential.h"
#include "support/fakes/MemorySecretStore.h"
#include "support/tds/TdsTestServer.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <stdexcept>

using namespace Tarnwell;
using namespace Tarnwell::Fanwick;
using namespace Core;
using namespace Core::Diagnostics;
using namespace Sql;
using namespace Sql::Tds;
using namespace Testing;

namespace {

const char *const Password = "Run-Pa55word!x9";
const char *const Token = "eyJhbGciOi.run-token-body.sig";

struct Outcome {
    std::optional<RunResult> result;
    std::exception_ptr error;
};

// Awaits the run on this thread's event loop, as the UI thread would.
Outcome settle(QCoro::Task<RunResult> task, int timeoutMs = 120000)
{
    struct State {
        Outcome outcome;
        bool done = false;
        QEventLoop loop;
    };
    State state;
    auto wrapper = [](QCoro::Task<RunResult> inner, State &out) -> QCoro::Task<void> {
        try {
            // A plain statement: GCC 12 mishandles some co_await inside argument lists.
            RunResult result = co_await inner;
            out.outcome.result.emplace(std::move(result));
        } catch (...) {
            out.outcome.error = std::current_exception();
        }
        out.done = true;
        out.loop.quit();
    };
    wrapper(std::move(task), state);
    if (!state.done) {
        QTimer::singleShot(timeoutMs, &state.loop, &QEventLoop::quit);
        state.loop.exec();
    }
    if (!state.done)
        qFatal("the run did not finish in time");
    return std::move(state.outcome);
}

QString describe(const std::exception_ptr &error)
{
    return error ? Core::messageOf(error) : QStringLiteral("<no error>");
}

// The real SQL service, watched: how many of its connections are open at once, and on
// which threads they are opened. Can also fail a database's opening with any exception.
class WatchedSql final : public Sql::ISqlService
{
public:
    WatchedSql(std::shared_ptr<Core::Identity::TokenCredential> credential, SqlPasswords &passwords)
        : m_inner(std::move(credential), passwords)
    {
    }

    QCoro::Task<std::unique_ptr<SqlConnection>> OpenAsync(SqlTarget target, std::stop_token token) override
    {
        {
            std::lock_guard lock(m_lock);
            m_threads.append(QThread::currentThread());
            m_opened.append(target.Database());
            if (m_failures.contains(target.Database()))
                std::rethrow_exception(m_failures.value(target.Database()));
        }
        std::unique_ptr<SqlConnection> connection = co_await m_inner.OpenAsync(target, token);
        const int now = ++m_live;
        int seen = m_peak.load();
        while (now > seen && !m_peak.compare_exchange_weak(seen, now)) {
        }
        QObject::connect(connection.get(), &QObject::destroyed, [this] { --m_live; });
        co_return connection;
    }

    void failOpening(const QString &database, std::exception_ptr error)
    {
        std::lock_guard lock(m_lock);
        m_failures.insert(database, std::move(error));
    }
    int peak() const { return m_peak.load(); }
    int live() const { return m_live.load(); }
    QList<QThread *> threads()
    {
        std::lock_guard lock(m_lock);
        return m_threads;
    }
    QStringList opened()
    {
        std::lock_guard lock(m_lock);
        return m_opened;
    }

private:
    SqlService m_inner;
    std::atomic<int> m_live{0};
    std::atomic<int> m_peak{0};
    std::mutex m_lock;
    QList<QThread *> m_threads;
    QStringList m_opened;
    QHash<QString, std::exception_ptr> m_failures;
};

TdsResultSet numbers(int rows, const QString &column = QStringLiteral("n"))
{
    TdsResultSet set;
    set.columns = {TdsColumn::integer(column)};
    for (int i = 0; i < rows; ++i)
        set.rows.append(TdsRow{i});
    return set;
}

QStringList texts(const DatabaseRun &run)
{
    QStringList all;
    for (const RunMessage &message : run.Messages())
        all.append(message.Text());
    return all;
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}

// Runs and fails the test function when the run does not come back with a result.
#define RUN_OK(name, ...)                                                                                              \
    Outcome name##Outcome = run(__VA_ARGS__);                                                                          \
    QVERIFY2(name##Outcome.result, qPrintable(describe(name##Outcome.error)));                                         \
    const RunResult &name = *name##Outcome.result

class FanwickServiceTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TdsTestServer> m_server;
    std::unique_ptr<SqlPasswords> m_passwords;
    std::shared_ptr<WatchedSql> m_sql;

    QString serverName(const TdsTestServer &server) const { return QStringLiteral("127.0.0.1,%1").arg(server.port()); }
    QString serverName() const { return serverName(*m_server); }

    SqlTarget target(const QString &database) const
    {
        return SqlTarget(serverName(), database, SqlSignIn::SqlLogin, true, QStringLiteral("app"));
    }

    SharedList<SqlTarget> targets(int count, const QString &prefix = QStringLiteral("db")) const
    {
        std::vector<SqlTarget> all;
        for (int i = 1; i <= count; ++i)
            all.push_back(target(prefix + QString::number(i)));
        return SharedList<SqlTarget>(std::move(all));
    }

    // Answers the batch text in one database (any database when empty).
    void answer(const QString &text, const TdsResponse &response, const QString &database = {})
    {
        m_server->addBatchHandler([=](const TdsBatchContext &context) -> std::optional<TdsResponse> {
            if (context.text.trimmed() != text || (!database.isEmpty() && context.database != database))
                return std::nullopt;
            return response;
        });
    }

    Outcome run(const SharedList<SqlTarget> &list, const QString &script, const RunOptions &options = RunOptions(),
                FanwickService::StatusFunction status = {}, std::stop_token token = {})
    {
        FanwickService service(m_sql);
        return settle(service.RunAsync(list, script, options, std::move(status), std::move(token)));
    }

private slots:
    void init()
    {
        m_server = std::make_unique<TdsTestServer>();
        m_server->addLogin(QStringLiteral("app"), QString::fromLatin1(Password));
        m_server->start();
        m_passwords = std::make_unique<SqlPasswords>(std::make_shared<Testing::MemorySecretStore>());
        m_passwords->Set(serverName(), QStringLiteral("app"), SecretText(Password), false);
        m_sql = std::make_shared<WatchedSql>(nullptr, *m_passwords);
    }

    void cleanup()
    {
        if (m_sql)
            QCOMPARE(m_sql->live(), 0);
        m_sql.reset();
        m_server.reset();
        m_passwords.reset();
        QLocale::setDefault(QLocale::c());
    }

    // --- Runs that cannot start

    void runThatCannotStart_data()
    {
        QTest::addColumn<int>("databases");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        const QString empty = QStringLiteral("The script is empty. Type or open the SQL to run.");
        QTest::newRow("no databases") << 0 << "SELECT 1" << "Pick the databases to run the script on.";
        QTest::newRow("empty script") << 2 << "" << empty;
        QTest::newRow("blank script") << 2 << "  \r\n\t\n" << empty;
        QTest::newRow("only comments and GO") << 2 << "-- nothing\n/* at all */\nGO\ngo 3\n" << empty;
    }

    void runThatCannotStart()
    {
        QFETCH(int, databases);
        QFETCH(QString, script);
        QFETCH(QString, message);
        const Outcome outcome = run(targets(databases), script);
        const auto error = as<FanwickException>(outcome.error);
        QVERIFY2(error, qPrintable(describe(outcome.error)));
        QCOMPARE(error->message(), message);
        QCOMPARE(error->typeName(), QStringLiteral("Tarnwell::Fanwick::FanwickException"));
        QCOMPARE(m_server->connectionCount(), 0);
    }

    // --- Parallel runs

    void atATimeLimitsOpenConnections_data()
    {
        QTest::addColumn<int>("atATime");
        QTest::addColumn<int>("expected");
        QTest::newRow("zero means one") << 0 << 1;
        QTest::newRow("negative means one") << -3 << 1;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("three") << 3 << 3;
        QTest::newRow("more than databases") << 32 << 8;
    }

    void atATimeLimitsOpenConnections()
    {
        QFETCH(int, atATime);
        QFETCH(int, expected);
        answer(QStringLiteral("SELECT 1"), TdsResponse().delay(300).rows(numbers(1)));
        QStringList started;
        RUN_OK(result, targets(8), QStringLiteral("SELECT 1"), RunOptions().WithAtATime(atATime),
                                         [&](QString text) -> QCoro::Task<void> {
                                             started.append(text);
                                             co_return;
                                         });
        QCOMPARE(m_sql->peak(), expected);
        QCOMPARE(int(result.Databases().size()), 8);
        QCOMPARE(result.Succeeded(), 8);
        // One slot: the databases start in list order.
        if (expected == 1) {
            for (int i = 0; i < 8; ++i)
                QCOMPARE(started[i], QStringLiteral("Running db%1 on %2").arg(i + 1).arg(serverName()));
        }
    }

    void runThreadsAreFew()
    {
        QCOMPARE(FanwickService::RunThreadsFor(-1), 1);
        QCOMPARE(FanwickService::RunThreadsFor(1), 1);
        QCOMPARE(FanwickService::RunThreadsFor(3), 3);
        QCOMPARE(FanwickService::RunThreadsFor(32), FanwickService::MaxRunThreads);
    }

    void databasesRunOffTheCallersThread()
    {
        answer(QStringLiteral("SELECT 1"), TdsResponse().delay(300).rows(numbers(1)));
        QThread *const caller = QThread::currentThread();
        QList<QThread *> statusThreads;
        int ticks = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
        ticker.start(10);
        RUN_OK(result, targets(4), QStringLiteral("SELECT 1"), RunOptions().WithAtATime(2),
                                         [&](QString) -> QCoro::Task<void> {
                                             statusThreads.append(QThread::currentThread());
                                             co_return;
                                         });
        ticker.stop();
        QCOMPARE(result.Succeeded(), 4);
        const QList<QThread *> openThreads = m_sql->threads();
        QCOMPARE(openThreads.size(), 4);
        for (QThread *thread : openThreads)
            QVERIFY(thread != caller);
        // Two at a time: the databases share out over two run threads.
        QCOMPARE(FanwickService::RunThreadsFor(2), 2);
        QCOMPARE(QSet<QThread *>(openThreads.begin(), openThreads.end()).size(), 2);
        QCOMPARE(statusThreads, QList<QThread *>(4, caller));
        // The caller's event loop kept turning while the databases worked.
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    }

    void statusCallsNeverOverlapAndTheDatabaseWaitsForThem_data()
    {
        QTest::addColumn<int>("atATime");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("six at a time") << 6;
    }

    void statusCallsNeverOverlapAndTheDatabaseWaitsForThem()
    {
        QFETCH(int, atATime);
        answer(QStringLiteral("SELECT 1"), TdsResponse().rows(numbers(1)));
        bool inside = false;
        bool overlapped = false;
        bool connectedDuringStatus = false;
        int calls = 0;
        RUN_OK(result, 
            targets(6), QStringLiteral("SELECT 1"), RunOptions().WithAtATime(atATime), [&](QString) -> QCoro::Task<void> {
                overlapped = overlapped || inside;
                inside = true;
                ++calls;
                const int connectionsBefore = m_server->connectionCount();
                co_await QCoro::sleepFor(std::chrono::milliseconds(30));
                connectedDuringStatus = connectedDuringStatus || m_server->connectionCount() != connectionsBefore;
                inside = false;
            });
        QCOMPARE(result.Succeeded(), 6);
        QCOMPARE(calls, 6);
        QVERIFY(!overlapped);
        // With one slot nothing else runs, so no connection may open while a status call lasts.
        if (atATime == 1)
            QVERIFY(!connectedDuringStatus);
    }

    void statusFailureFailsTheRun()
    {
        answer(QStringLiteral("SELECT 1"), TdsResponse().rows(numbers(1)));
        const Outcome outcome = run(targets(3), QStringLiteral("SELECT 1"), RunOptions(),
                                    [](QString text) -> QCoro::Task<void> {
                                        if (text.contains(QStringLiteral("db2")))
                                            throw Core::IOException(QStringLiteral("The window is gone."));
                                        co_return;
                                    });
        const auto error = as<Core::IOException>(outcome.error);
        QVERIFY2(error, qPrintable(describe(outcome.error)));
        QCOMPARE(error->message(), QStringLiteral("The window is gone."));
    }

    void resultComesBackInTargetOrder()
    {
        // The first database is the slowest, so they end in the other order.
        for (int i = 1; i <= 4; ++i)
            answer(QStringLiteral("SELECT name"),
                   TdsResponse().delay((5 - i) * 80).rows(TdsResultSet{{TdsColumn::nVarChar(QStringLiteral("name"), 20)},
                                                                        {TdsRow{QStringLiteral("db%1").arg(i)}}}),
                   QStringLiteral("db%1").arg(i));
        RUN_OK(result, targets(4), QStringLiteral("SELECT name\nGO\nSELECT name"),
                                         RunOptions().WithAtATime(4));
        QCOMPARE(result.Batches(), 2);
        for (int i = 0; i < 4; ++i) {
            const DatabaseRun &database = result.Databases()[i];
            QCOMPARE(database.Target(), target(QStringLiteral("db%1").arg(i + 1)));
            QCOMPARE(database.State(), RunState::Succeeded);
            QCOMPARE(database.BatchesRun(), 2);
            QVERIFY(!database.Error());
            QVERIFY(!database.RolledBack());
            QCOMPARE(int(database.ResultSets().size()), 2);
            QCOMPARE(*database.ResultSets()[0].Rows()[0][0], QStringLiteral("db%1").arg(i + 1));
            // Only the batches' own notes: the login's "Changed database context" stays out.
            QCOMPARE(texts(database), QStringList({QStringLiteral("(1 row affected)"), QStringLiteral("(1 row affected)")}));
        }
    }

    // --- Stop on first error

    void stopOnFirstError_data()
    {
        QTest::addColumn<int>("atATime");
        QTest::addColumn<bool>("stopOnFirstError");
        QTest::addColumn<int>("secondState");
        QTest::newRow("one slot, stop") << 1 << true << int(RunState::NotRun);
        QTest::newRow("two slots, both run") << 2 << true << int(RunState::Succeeded);
        QTest::newRow("one slot, no stop") << 1 << false << int(RunState::Succeeded);
    }

    void stopOnFirstError()
    {
        QFETCH(int, atATime);
        QFETCH(bool, stopOnFirstError);
        QFETCH(int, secondState);
        answer(QStringLiteral("UPDATE t SET x = 1"), TdsResponse().rowsAffected(1));
        answer(QStringLiteral("UPDATE t SET x = 1"), TdsResponse().error(547, QStringLiteral("Conflict."), 16, 1),
               QStringLiteral("db1"));
        RUN_OK(result, targets(2), QStringLiteral("UPDATE t SET x = 1"),
                    RunOptions().WithAtATime(atATime).WithStopOnFirstError(stopOnFirstError));
        QCOMPARE(result.Databases()[0].State(), RunState::Failed);
        const DatabaseRun &second = result.Databases()[1];
        QCOMPARE(int(second.State()), secondState);
        if (second.State() == RunState::NotRun) {
            QCOMPARE(texts(second), QStringList{QStringLiteral("Not run: the run stopped after an error in db1 on %1.")
                                                    .arg(serverName())});
            QVERIFY(!second.Messages()[0].IsError());
            QCOMPARE(second.BatchesRun(), 0);
            QCOMPARE(second.Milliseconds(), 0);
            QCOMPARE(second.RowsAffected(), 0);
            QVERIFY(second.ResultSets().empty());
            QVERIFY(!second.Error());
            QCOMPARE(m_sql->opened(), QStringList{QStringLiteral("db1")});
        }
        QCOMPARE(result.Failed(), 1);
    }

    // --- Transactions

    void transactionCommitsWhenEveryBatchSucceeds()
    {
        answer(QStringLiteral("UPDATE t SET x = 1"), TdsResponse().rowsAffected(4));
        RUN_OK(result, targets(1), QStringLiteral("UPDATE t SET x = 1\nGO\nUPDATE t SET x = 1"),
                                         RunOptions().WithTransactionPerDatabase(true));
        const DatabaseRun &database = result.Databases()[0];
        QCOMPARE(database.State(), RunState::Succeeded);
        QCOMPARE(database.RowsAffected(), 8);
        QVERIFY(!database.RolledBack());
        QList<TdsTransactionRequestKind> kinds;
        for (const auto &request : m_server->transactionRequests())
            kinds.append(request.kind);
        QCOMPARE(kinds, (QList<TdsTransactionRequestKind>{TdsTransactionRequestKind::Begin, TdsTransactionRequestKind::Commit}));
        for (const auto &batch : m_server->batches())
            QVERIFY(batch.inTransaction && batch.descriptorMatches);
    }

    void failedBatchRollsTheTransactionBack_data()
    {
        QTest::addColumn<bool>("transaction");
        QTest::addColumn<bool>("serverEndsIt");
        QTest::addColumn<bool>("rolledBack");
        QTest::newRow("rolled back") << true << false << true;
        QTest::newRow("already ended by the server") << true << true << false;
        QTest::newRow("no transaction") << false << false << false;
    }

    void failedBatchRollsTheTransactionBack()
    {
        QFETCH(bool, transaction);
        QFETCH(bool, serverEndsIt);
        QFETCH(bool, rolledBack);
        TdsResponse failing;
        failing.rowsAffected(1).error(2627, QStringLiteral("Violation of PRIMARY KEY constraint."), 16, 2);
        if (serverEndsIt)
            failing.rollbackTransaction();
        answer(QStringLiteral("INSERT t VALUES (1)\nINSERT t VALUES (1)"), failing);
        RUN_OK(result, targets(1), QStringLiteral("INSERT t VALUES (1)\nINSERT t VALUES (1)"),
                                         RunOptions().WithTransactionPerDatabase(transaction));
        const DatabaseRun &database = result.Databases()[0];
        QCOMPARE(database.State(), RunState::Failed);
        QCOMPARE(database.RolledBack(), rolledBack);
        QCOMPARE(database.Error().value_or(QString()), QStringLiteral("Line 2: Violation of PRIMARY KEY constraint."));
        QStringList expected{QStringLiteral("(1 row affected)"), QStringLiteral("Violation of PRIMARY KEY constraint.")};
        if (rolledBack)
            expected.append(QStringLiteral("The transaction was rolled back, so nothing in this database changed."));
        QCOMPARE(texts(database), expected);
        bool rollbackSent = false;
        for (const auto &request : m_server->transactionRequests())
            rollbackSent = rollbackSent || request.kind == TdsTransactionRequestKind::Rollback;
        QCOMPARE(rollbackSent, rolledBack);
    }

    void failedCommitIsMappedToTheLastBatch()
    {
        answer(QStringLiteral("SELECT 1"), TdsResponse().rows(numbers(1)));
        m_server->queueTransactionResponse(TdsTransactionRequestKind::Commit,
                                           TdsResponse().error(3902, QStringLiteral("The commit failed."), 16, 3));
        RUN_OK(result, targets(1), QStringLiteral("SELECT 1\nGO\nSELECT 1"),
                                         RunOptions().WithTransactionPerDatabase(true));
        const DatabaseRun &database = result.Databases()[0];
        QCOMPARE(database.State(), RunState::Failed);
        QCOMPARE(database.BatchesRun(), 2);
        // The last batch starts on line 3; the error's line 3 is script line 5.
        QCOMPARE(database.Error().value_or(QString()), QStringLiteral("Line 5: The commit failed."));
        const RunMessage &error = database.Messages()[2];
        QCOMPARE(error.Line().value_or(0), 5);
        QCOMPARE(error.Number().value_or(0), 3902);
        QVERIFY(error.IsError());
    }

    // --- Stopping

    void stopWhileADatabaseRuns_data()
    {
        QTest::addColumn<bool>("transaction");
        QTest::addColumn<bool>("rolledBack");
        QTest::addColumn<QString>("note");
        QTest::newRow("in a transaction") << true << true
                                          << "Stopped. Its transaction was rolled back, so nothing in it changed.";
        QTest::newRow("without a transaction") << false << false << "Stopped part way. What ran before the stop stays.";
    }

    void stopWhileADatabaseRuns()
    {
        QFETCH(bool, transaction);
        QFETCH(bool, rolledBack);
        QFETCH(QString, note);
        std::stop_source stop;
        answer(QStringLiteral("UPDATE t SET x = 1"), TdsResponse().rowsAffected(3));
        m_server->addBatchHandler([stop](const TdsBatchContext &context) mutable -> std::optional<TdsResponse> {
            if (context.text.trimmed() != QStringLiteral("WAITFOR DELAY '01:00'"))
                return std::nullopt;
            stop.request_stop();
            return TdsResponse().waitForAttention();
        });
        RUN_OK(result, targets(3), QStringLiteral("UPDATE t SET x = 1\nGO\nWAITFOR DELAY '01:00'"),
                    RunOptions().WithAtATime(1).WithTransactionPerDatabase(transaction), {}, stop.get_token());
        const DatabaseRun &first = result.Databases()[0];
        QCOMPARE(first.State(), RunState::Stopped);
        QCOMPARE(first.Error().value_or(QString()), QStringLiteral("The run was stopped."));
        QCOMPARE(first.RolledBack(), rolledBack);
        QCOMPARE(first.BatchesRun(), 1);
        QCOMPARE(first.RowsAffected(), 3);
        QCOMPARE(texts(first), QStringList({QStringLiteral("(3 rows affected)"), note}));
        QVERIFY(first.Messages().items().back().IsError());
        for (int i = 1; i < 3; ++i) {
            const DatabaseRun &waiting = result.Databases()[i];
            QCOMPARE(waiting.State(), RunState::NotRun);
            QCOMPARE(texts(waiting), QStringList{QStringLiteral("Not run: the run was stopped.")});
        }
        QCOMPARE(result.NotFinished(), 3);
        QCOMPARE(m_sql->opened(), QStringList{QStringLiteral("db1")});
        QVERIFY(m_server->attentionCount() >= 1);
    }

    void runStoppedBeforeItStartsStillGivesAResult()
    {
        std::stop_source stop;
        stop.request_stop();
        RUN_OK(result, targets(5), QStringLiteral("SELECT 1"), RunOptions(), {}, stop.get_token());
        QCOMPARE(int(result.Databases().size()), 5);
        for (const DatabaseRun &database : result.Databases()) {
            QCOMPARE(database.State(), RunState::NotRun);
            QCOMPARE(texts(database), QStringList{QStringLiteral("Not run: the run was stopped.")});
        }
        QCOMPARE(m_server->connectionCount(), 0);
    }

    // --- Time-outs and broken servers

    void batchTimeOutFailsOnlyThatDatabase()
    {
        answer(QStringLiteral("SELECT 1"), TdsResponse().rows(numbers(1)));
        answer(QStringLiteral("SELECT 1"), TdsResponse().delay(20000).rows(numbers(1)), QStringLiteral("db2"));
        QElapsedTimer timer;
        timer.start();
        RUN_OK(result, targets(3), QStringLiteral("SELECT 1"), RunOptions().WithTimeoutSeconds(1).WithAtATime(3));
        QVERIFY(timer.elapsed() < 15000);
        QCOMPARE(result.Databases()[0].State(), RunState::Succeeded);
        QCOMPARE(result.Databases()[2].State(), RunState::Succeeded);
        const DatabaseRun &slow = result.Databases()[1];
        QCOMPARE(slow.State(), RunState::Failed);
        QVERIFY2(slow.Error().value_or(QString()).contains(QStringLiteral("time"), Qt::CaseInsensitive),
                 qPrintable(slow.Error().value_or(QString())));
        QCOMPARE(slow.BatchesRun(), 0);
    }

    void brokenServersFailTheirDatabaseAlone_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("closes mid-batch") << 0;
        QTest::newRow("sends garbage") << 1;
        QTest::newRow("stalls and ignores the cancel") << 2;
    }

    void brokenServersFailTheirDatabaseAlone()
    {
        QFETCH(int, fault);
        answer(QStringLiteral("SELECT 1"), TdsResponse().rows(numbers(1)));
        TdsResponse broken;
        broken.rowsWithoutDone(numbers(3));
        if (fault == 0)
            broken.close();
        else if (fault == 1)
            broken.garbage(QByteArray(64, '\xA5'));
        else
            broken.delay(60000);
        if (fault == 2)
            m_server->setIgnoreAttention(true);
        answer(QStringLiteral("SELECT 1"), broken, QStringLiteral("db2"));
        RUN_OK(result, targets(3), QStringLiteral("SELECT 1"),
                                         RunOptions().WithAtATime(3).WithTimeoutSeconds(fault == 2 ? 1 : 0));
        QCOMPARE(result.Databases()[0].State(), RunState::Succeeded);
        QCOMPARE(result.Databases()[2].State(), RunState::Succeeded);
        const DatabaseRun &failed = result.Databases()[1];
        QCOMPARE(failed.State(), RunState::Failed);
        QVERIFY(failed.Error());
        QVERIFY(!failed.Error()->isEmpty());
        QVERIFY(failed.Messages().items().back().IsError());
        QCOMPARE(failed.Messages().items().back().Text(), *failed.Error());
    }

    void databasesThatCannotConnectFailAlone()
    {
        TdsTestServer gone;
        gone.start();
        const QString goneName = serverName(gone);
        gone.stop();
        TdsTestServer second;
        second.addLogin(QStringLiteral("app"), QString::fromLatin1(Password));
        second.start();
        m_passwords->Set(serverName(second), QStringLiteral("app"), SecretText(Password), false);
        m_passwords->Set(goneName, QStringLiteral("app"), SecretText(Password), false);
        answer(QStringLiteral("SELECT 1"), TdsResponse().rows(numbers(1)));
        const SharedList<SqlTarget> list{
            target(QStringLiteral("db1")),
            SqlTarget(goneName, QStringLiteral("db2"), SqlSignIn::SqlLogin, true, QStringLiteral("app")),
            SqlTarget(serverName(second), QStringLiteral("db3"), SqlSignIn::SqlLogin, true, QStringLiteral("app")),
            SqlTarget(serverName(), QStringLiteral("db4"), SqlSignIn::Entra, true),
        };
        RUN_OK(result, list, QStringLiteral("SELECT 1"), RunOptions().WithAtATime(4));
        QCOMPARE(result.Databases()[0].State(), RunState::Succeeded);
        QCOMPARE(result.Databases()[2].State(), RunState::Succeeded);
        const DatabaseRun &unreachable = result.Databases()[1];
        QCOMPARE(unreachable.State(), RunState::Failed);
        QCOMPARE(texts(unreachable), QStringList{*unreachable.Error()});
        const DatabaseRun &noSignIn = result.Databases()[3];
        QCOMPARE(noSignIn.State(), RunState::Failed);
        QCOMPARE(noSignIn.Error().value_or(QString()),
                 QStringLiteral("Sign in to Tarnwell first. Entra sign-in to SQL and listing Azure databases need it."));
        QVERIFY(noSignIn.Messages()[0].IsError());
        QVERIFY(!noSignIn.RolledBack());
    }

    // --- Passwords and other failures that are no outcome

    void refusedPasswordEndsOnlyThatDatabase_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << true << "SQL Server refused the password for bad on %1. Enter it again.";
        QTest::newRow("missing") << false << "Enter the password for bad on %1.";
    }

    void refusedPasswordEndsOnlyThatDatabase()
    {
        QFETCH(bool, known);
        QFETCH(QString, message);
        if (known)
            m_passwords->Set(serverName(), QStringLiteral("bad"), SecretText("wrong-password"), false);
        answer(QStringLiteral("SELECT 1"), TdsResponse().delay(300).rows(numbers(1)));
        const SharedList<SqlTarget> list{
            target(QStringLiteral("db1")),
            SqlTarget(serverName(), QStringLiteral("db2"), SqlSignIn::SqlLogin, true, QStringLiteral("bad")),
            target(QStringLiteral("db3")),
        };
        const Outcome outcome = run(list, QStringLiteral("SELECT 1"), RunOptions().WithAtATime(3));
        QVERIFY2(!outcome.error, qPrintable(describe(outcome.error)));
        const auto &databases = outcome.result->Databases();
        QCOMPARE(databases.size(), std::size_t(3));
        QCOMPARE(databases[0].State(), RunState::Succeeded);
        QCOMPARE(databases[2].State(), RunState::Succeeded);
        QVERIFY(!databases[0].PasswordRequired());
        // The refused one did not run, and says why.
        QCOMPARE(databases[1].State(), RunState::NotRun);
        QVERIFY(databases[1].PasswordRequired());
        QCOMPARE(databases[1].Error(), std::optional<QString>(message.arg(serverName())));
        QCOMPARE(databases[1].Messages().size(), std::size_t(1));
        QCOMPARE(databases[1].Messages()[0].Text(), message.arg(serverName()));
        QCOMPARE(m_server->batchTexts().size(), 2);
        QCOMPARE(m_sql->live(), 0);
        QVERIFY(!m_passwords->Get(serverName(), QStringLiteral("bad")));
    }

    void unexpectedFailuresFailTheRunWithTheFirstInTargetOrder()
    {
        answer(QStringLiteral("SELECT 1"), TdsResponse().rows(numbers(1)));
        m_sql->failOpening(QStringLiteral("db3"), std::make_exception_ptr(std::runtime_error("third")));
        m_sql->failOpening(QStringLiteral("db2"), std::make_exception_ptr(std::logic_error("second")));
        const Outcome outcome = run(targets(4), QStringLiteral("SELECT 1"), RunOptions().WithAtATime(1));
        QVERIFY(!outcome.result);
        QCOMPARE(describe(outcome.error), QStringLiteral("second"));
        QCOMPARE(m_sql->opened().size(), 4);
    }

    // --- Repeat counts

    void repeatCounts()
    {
        answer(QStringLiteral("UPDATE t SET x = 1"), TdsResponse().rowsAffected(2));
        RUN_OK(result, targets(1), QStringLiteral("UPDATE t SET x = 1\nGO 3\nUPDATE t SET x = 1"));
        const DatabaseRun &database = result.Databases()[0];
        QCOMPARE(result.Batches(), 2);
        QCOMPARE(database.BatchesRun(), 2);
        QCOMPARE(database.RowsAffected(), 8);
        QCOMPARE(texts(database), QStringList(4, QStringLiteral("(2 rows affected)")));
    }

    void failureInASecondExecution()
    {
        answer(QStringLiteral("SELECT 1"), TdsResponse().rows(numbers(1)));
        answer(QStringLiteral("UPDATE t SET x = 1"), TdsResponse().error(1205, QStringLiteral("Deadlock."), 13, 1));
        // The first execution is answered by the last script added, once.
        m_server->addBatch(QStringLiteral("UPDATE t SET x = 1"), TdsResponse().rowsAffected(5), 1);
        RUN_OK(result, targets(1), QStringLiteral("SELECT 1\nGO\nUPDATE t SET x = 1\nGO 3"));
        const DatabaseRun &database = result.Databases()[0];
        QCOMPARE(database.State(), RunState::Failed);
        QCOMPARE(database.BatchesRun(), 1);
        QCOMPARE(database.RowsAffected(), 5);
        QCOMPARE(database.Error().value_or(QString()), QStringLiteral("Line 3: Deadlock."));
    }

    // --- Messages, caps and row counts

    void errorLinesPointAtTheScript_data()
    {
        QTest::addColumn<int>("batchLine");
        QTest::addColumn<int>("errorLine");
        QTest::addColumn<int>("scriptLine");
        QTest::newRow("second line of a batch on line 10") << 10 << 2 << 11;
        QTest::newRow("first line of the first batch") << 1 << 1 << 1;
        QTest::newRow("no line") << 10 << 0 << 0;
    }

    void errorLinesPointAtTheScript()
    {
        QFETCH(int, batchLine);
        QFETCH(int, errorLine);
        QFETCH(int, scriptLine);
        answer(QStringLiteral("SELECT 1"), TdsResponse().rows(numbers(1)));
        answer(QStringLiteral("EXEC broken"),
               TdsResponse().info(0, QStringLiteral("before")).error(50001, QStringLiteral("It broke."), 16, errorLine));
        QString script;
        if (batchLine > 1)
            script = QStringLiteral("SELECT 1\n") + QString(QStringLiteral("\n")).repeated(batchLine - 3) +
                     QStringLiteral("GO\n");
        script += QStringLiteral("EXEC broken");
        RUN_OK(result, targets(1), script);
        const DatabaseRun &database = result.Databases()[0];
        QCOMPARE(database.State(), RunState::Failed);
        const RunMessage &error = database.Messages().items().back();
        QCOMPARE(error.Text(), QStringLiteral("It broke."));
        QVERIFY(error.IsError());
        QCOMPARE(error.Number().value_or(0), 50001);
        QCOMPARE(error.Line().value_or(0), scriptLine);
        QCOMPARE(database.Error().value_or(QString()),
                 scriptLine ? QStringLiteral("Line %1: It broke.").arg(scriptLine) : QStringLiteral("It broke."));
        QCOMPARE(database.Messages()[database.Messages().size() - 2].Text(), QStringLiteral("before"));
    }

    void rowValuesAreTakenOutOfServerErrors()
    {
        const QString duplicate = QStringLiteral(
            "Violation of PRIMARY KEY constraint 'PK_People'. Cannot insert duplicate key in object 'dbo.People'. "
            "The duplicate key value is (alice@example.com).");
        answer(QStringLiteral("INSERT People"),
               TdsResponse()
                   .info(0, QStringLiteral("The duplicate key value is (kept-as-is)."))
                   .message({50000, QStringLiteral("Severity ten: The duplicate key value is (kept-too)."), 10, 1, 1, {}})
                   .error(2627, duplicate, 14, 1));
        RUN_OK(result, targets(1), QStringLiteral("INSERT People"));
        const QStringList all = texts(result.Databases()[0]);
        QCOMPARE(all.size(), 3);
        QCOMPARE(all[0], QStringLiteral("The duplicate key value is (kept-as-is)."));
        QCOMPARE(all[1], QStringLiteral("Severity ten: The duplicate key value is (kept-too)."));
        QCOMPARE(all[2], SecretScrubber::WithoutSqlValues(duplicate));
        QVERIFY(!all[2].contains(QStringLiteral("alice@example.com")));
        QVERIFY(!result.Databases()[0].Error()->contains(QStringLiteral("alice@example.com")));
    }

    void infoMessagesKeepTheirOrder()
    {
        answer(QStringLiteral("EXEC report"), TdsResponse()
                                                   .info(0, QStringLiteral("one"))
                                                   .rows(numbers(2))
                                                   .info(0, QStringLiteral("two"))
                                                   .rowsAffected(0)
                                                   .info(0, QStringLiteral("three")));
        RUN_OK(result, targets(1), QStringLiteral("EXEC report"));
        QCOMPARE(texts(result.Databases()[0]),
                 QStringList({QStringLiteral("one"), QStringLiteral("(2 rows affected)"), QStringLiteral("two"),
                              QStringLiteral("(0 rows affected)"), QStringLiteral("three")}));
    }

    void rowCountNotesUseTheInvariantCulture()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        answer(QStringLiteral("UPDATE big"), TdsResponse()
                                                  .rowsAffected(1)
                                                  .rowsAffected(0)
                                                  .rowsAffected(1234)
                                                  .rowsAffected(3'000'000'000ULL));
        RUN_OK(result, targets(1), QStringLiteral("UPDATE big\nGO 2"));
        const DatabaseRun &database = result.Databases()[0];
        QCOMPARE(texts(database).mid(0, 4),
                 QStringList({QStringLiteral("(1 row affected)"), QStringLiteral("(0 rows affected)"),
                              QStringLiteral("(1,234 rows affected)"), QStringLiteral("(3,000,000,000 rows affected)")}));
        // Counts past 32 bits add up without wrapping.
        QCOMPARE(database.RowsAffected(), 2 * (1 + 1234 + 3'000'000'000LL));
    }

    void messagesAndResultSetsAreCapped()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        TdsResponse chatty;
        for (int i = 0; i < 2100; ++i)
            chatty.info(0, QStringLiteral("message %1").arg(i));
        answer(QStringLiteral("EXEC chatty"), chatty, QStringLiteral("db1"));
        TdsResponse sets;
        for (int i = 0; i < 120; ++i)
            sets.rows(numbers(2, QStringLiteral("set%1").arg(i)));
        answer(QStringLiteral("EXEC chatty"), sets, QStringLiteral("db2"));
        RUN_OK(result, targets(2), QStringLiteral("EXEC chatty"));

        const DatabaseRun &messages = result.Databases()[0];
        QCOMPARE(int(messages.Messages().size()), 1001);
        QCOMPARE(messages.Messages()[999].Text(), QStringLiteral("message 999"));
        QCOMPARE(messages.Messages().items().back().Text(), QStringLiteral("1.100 more messages were left out."));
        QVERIFY(!messages.Messages().items().back().IsError());

        const DatabaseRun &manySets = result.Databases()[1];
        QCOMPARE(int(manySets.ResultSets().size()), 100);
        QCOMPARE(manySets.ResultSets()[99].Columns()[0], QStringLiteral("set99"));
        QCOMPARE(int(manySets.Messages().size()), 121);
        QCOMPARE(manySets.Messages().items().back().Text(),
                 QStringLiteral("20 more result sets were left out; only the first 100 are kept."));
    }

    void errorsPastTheMessageCapAreCountedButStillFail()
    {
        TdsResponse chatty;
        for (int i = 0; i < 1000; ++i)
            chatty.info(0, QStringLiteral("message %1").arg(i));
        chatty.error(50000, QStringLiteral("Late failure."), 16, 4);
        answer(QStringLiteral("EXEC chatty"), chatty);
        RUN_OK(result, targets(1), QStringLiteral("EXEC chatty"));
        const DatabaseRun &database = result.Databases()[0];
        QCOMPARE(database.State(), RunState::Failed);
        QCOMPARE(database.Error().value_or(QString()), QStringLiteral("Line 4: Late failure."));
        QCOMPARE(int(database.Messages().size()), 1001);
        QCOMPARE(database.Messages().items().back().Text(), QStringLiteral("1 more messages were left out."));
    }

    void rowsPastMaxRowsAreCountedNotKept_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("maxRows");
        QTest::addColumn<int>("kept");
        QTest::newRow("5000 rows, keep 1000") << 5000 << 1000 << 1000;
        QTest::newRow("exactly the cap") << 1000 << 1000 << 1000;
        QTest::newRow("under the cap") << 3 << 1000 << 3;
        QTest::newRow("no rows") << 0 << 1000 << 0;
        QTest::newRow("keep none") << 50 << 0 << 0;
    }

    void rowsPastMaxRowsAreCountedNotKept()
    {
        QFETCH(int, rows);
        QFETCH(int, maxRows);
        QFETCH(int, kept);
        answer(QStringLiteral("SELECT n FROM t"), TdsResponse().rows(numbers(rows)).rows(numbers(2)));
        RUN_OK(result, targets(1), QStringLiteral("SELECT n FROM t"), RunOptions().WithMaxRows(maxRows));
        const DatabaseRun &database = result.Databases()[0];
        QCOMPARE(int(database.ResultSets().size()), 2);
        const RunResultSet &set = database.ResultSets()[0];
        QCOMPARE(int(set.Rows().size()), kept);
        QCOMPARE(set.TotalRows(), rows);
        QCOMPARE(set.Capped(), kept < rows);
        if (kept > 0)
            QCOMPARE(*set.Rows()[std::size_t(kept - 1)][0], QString::number(kept - 1));
        // The reader is still in step for the set after it.
        QCOMPARE(database.ResultSets()[1].TotalRows(), 2);
    }

    void cellsAndColumnNames()
    {
        TdsResultSet set;
        set.columns = {TdsColumn::integer(QString()), TdsColumn::nVarChar(QStringLiteral("name"), 20),
                       TdsColumn::varBinary(QStringLiteral("bytes"), 10)};
        set.rows = {TdsRow{7, nullptr, QByteArray("\x01\xAB", 2)}};
        answer(QStringLiteral("SELECT cells"), TdsResponse().rows(set).done());
        RUN_OK(result, targets(1), QStringLiteral("SELECT cells"));
        const DatabaseRun &database = result.Databases()[0];
        // A statement without columns gives no set.
        QCOMPARE(int(database.ResultSets().size()), 1);
        const RunResultSet &only = database.ResultSets()[0];
        QCOMPARE(only.Columns().items(),
                 (std::vector<QString>{QStringLiteral("(No column name)"), QStringLiteral("name"), QStringLiteral("bytes")}));
        QCOMPARE(only.Rows()[0][0].value_or(QString()), QStringLiteral("7"));
        QVERIFY(!only.Rows()[0][1]);
        QCOMPARE(only.Rows()[0][2].value_or(QString()), QStringLiteral("0x01AB"));
    }

    void rowCountsSaturateInsteadOfWrapping()
    {
        using Collected = FanwickService::Collected;
        constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();
        QCOMPARE(Collected::TotalRowsOf(0), 0);
        QCOMPARE(Collected::TotalRowsOf(5000), 5000);
        QCOMPARE(Collected::TotalRowsOf(Int32Max), std::int32_t(Int32Max));
        QCOMPARE(Collected::TotalRowsOf(Int32Max + 1), std::int32_t(Int32Max));
        QCOMPARE(Collected::TotalRowsOf(std::numeric_limits<std::int64_t>::max()), std::int32_t(Int32Max));
        QCOMPARE(Collected::SaturatingAdd(std::numeric_limits<std::int64_t>::max() - 1, 5),
                 std::numeric_limits<std::int64_t>::max());
        Collected collected(10);
        collected.AddRowsAffected(std::numeric_limits<std::int64_t>::max() - 1);
        collected.AddRowsAffected(3);
        QCOMPARE(collected.RowsAffected(), std::numeric_limits<std::int64_t>::max());
    }

    // --- Secrets stay out of the log

    void logOfAWholeRunHoldsNoSecret()
    {
        QTemporaryDir folder;
        const std::optional<QString> path = DiagnosticLog::TurnOn(folder.path());
        QVERIFY(path);
        m_server->setExpectedAccessToken(QString::fromLatin1(Token));
        auto credential = std::make_shared<Testing::FakeCredential>(Token);
        credential->SetDelay(std::chrono::milliseconds(1));
        m_sql = std::make_shared<WatchedSql>(credential, *m_passwords);
        m_passwords->Set(serverName(), QStringLiteral("refused"), SecretText("Refused-Pa55!"), true);
        answer(QStringLiteral("INSERT t"),
               TdsResponse().error(2627, QStringLiteral("Cannot insert duplicate key. The duplicate key value is (42)."), 14));
        const SharedList<SqlTarget> list{
            target(QStringLiteral("db1")),
            SqlTarget(serverName(), QStringLiteral("db2"), SqlSignIn::Entra, true),
        };
        RUN_OK(result, list, QStringLiteral("INSERT t"), RunOptions().WithTransactionPerDatabase(true));
        QCOMPARE(result.Failed(), 2);
        // Token requests reached the credential on the run's thread, not the caller's.
        QVERIFY(!credential->Threads().isEmpty());
        QVERIFY(!credential->Threads().contains(QThread::currentThread()));
        const Outcome refused = run(SharedList<SqlTarget>{SqlTarget(serverName(), QStringLiteral("db3"), SqlSignIn::SqlLogin,
                                                                    true, QStringLiteral("refused"))},
                                    QStringLiteral("INSERT t"));
        QVERIFY2(!refused.error, qPrintable(describe(refused.error)));
        QVERIFY(refused.result->Databases()[0].PasswordRequired());
        DiagnosticLog::TurnOff();
        const QString text = readFile(*path);
        QVERIFY(text.contains(QStringLiteral("[Sql] Opened db1 on ")));
        QVERIFY(text.contains(QStringLiteral("[Sql] Opened db2 on ")));
        QVERIFY(text.contains(QStringLiteral("refused the login's password (18456)")));
        QVERIFY(!text.contains(QString::fromLatin1(Password)));
        QVERIFY(!text.contains(QStringLiteral("Refused-Pa55!")));
        QVERIFY(!text.contains(QStringLiteral("run-token-body")));
    }
};

TARNWELL_TEST_MAIN(FanwickServiceTest)
#include "FanwickServiceTest.moc"
