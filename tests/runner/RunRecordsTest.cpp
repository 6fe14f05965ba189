#include "runner/DatabaseRun.h"
#include "runner/RunMessage.h"
#include "runner/RunOptions.h"
#include "runner/RunResult.h"
#include "runner/RunResultSet.h"
#include "runner/RunState.h"
#include "support/TestMain.h"

#include <QHash>

#include <functional>

using namespace Tarnwell::Fanwick;
using Tarnwell::Sql::SqlSignIn;
using Tarnwell::Sql::SqlTarget;

namespace {

SqlTarget target(const QString &database = QStringLiteral("Sales"))
{
    return SqlTarget(QStringLiteral("sql01"), database, SqlSignIn::Windows, false);
}

DatabaseRun run(RunState state, SharedList<RunMessage> messages = SharedList<RunMessage>(),
                SharedList<RunResultSet> sets = SharedList<RunResultSet>())
{
    return DatabaseRun(target(), state, std::move(messages), std::move(sets), 3, 2, 1500, std::nullopt, false);
}

using OptionsChange = std::function<RunOptions(const RunOptions &)>;

}

Q_DECLARE_METATYPE(OptionsChange)

class RunRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void newOptionsHaveTheDefaults()
    {
        const RunOptions options;
        QCOMPARE(options.StopOnFirstError(), false);
        QCOMPARE(options.TransactionPerDatabase(), false);
        QCOMPARE(options.TimeoutSeconds(), 0);
        QCOMPARE(options.AtATime(), 4);
        QCOMPARE(options.MaxRows(), 1000);
        QVERIFY(options == RunOptions());
        QCOMPARE(qHash(options), qHash(RunOptions()));
    }

    void changingAnyOptionMakesThemUnequal_data()
    {
        QTest::addColumn<OptionsChange>("change");
        QTest::newRow("stop on first error")
            << OptionsChange([](const RunOptions &o) { return o.WithStopOnFirstError(true); });
        QTest::newRow("transaction") << OptionsChange([](const RunOptions &o) { return o.WithTransactionPerDatabase(true); });
        QTest::newRow("time-out") << OptionsChange([](const RunOptions &o) { return o.WithTimeoutSeconds(30); });
        QTest::newRow("at a time") << OptionsChange([](const RunOptions &o) { return o.WithAtATime(8); });
        QTest::newRow("max rows") << OptionsChange([](const RunOptions &o) { return o.WithMaxRows(10); });
    }

    void changingAnyOptionMakesThemUnequal()
    {
        QFETCH(OptionsChange, change);
        const RunOptions original;
        const RunOptions changed = change(original);
        QVERIFY(changed != original);
        // The copy leaves the original untouched, and the same change gives an equal record.
        QVERIFY(original == RunOptions());
        QVERIFY(change(RunOptions()) == changed);
        QCOMPARE(qHash(change(RunOptions())), qHash(changed));
    }

    void optionsKeepValuesOutsideTheToolsRanges()
    {
        const RunOptions options = RunOptions().WithTimeoutSeconds(-5).WithAtATime(0).WithMaxRows(-1);
        QCOMPARE(options.TimeoutSeconds(), -5);
        QCOMPARE(options.AtATime(), 0);
        QCOMPARE(options.MaxRows(), -1);
    }

    void optionsTextListsEveryProperty()
    {
        QCOMPARE(RunOptions().ToString(),
                 QStringLiteral("RunOptions { StopOnFirstError = False, TransactionPerDatabase = False, "
                                "TimeoutSeconds = 0, AtATime = 4, MaxRows = 1000 }"));
        QCOMPARE(RunOptions().WithStopOnFirstError(true).WithTimeoutSeconds(86400).ToString(),
                 QStringLiteral("RunOptions { StopOnFirstError = True, TransactionPerDatabase = False, "
                                "TimeoutSeconds = 86400, AtATime = 4, MaxRows = 1000 }"));
    }

    void runStatesKeepTheirNumbersAndNames()
    {
        QCOMPARE(int(RunState::Succeeded), 0);
        QCOMPARE(int(RunState::Failed), 1);
        QCOMPARE(int(RunState::Stopped), 2);
        QCOMPARE(int(RunState::NotRun), 3);
        QCOMPARE(ToString(RunState::Succeeded), QStringLiteral("Succeeded"));
        QCOMPARE(ToString(RunState::Failed), QStringLiteral("Failed"));
        QCOMPARE(ToString(RunState::Stopped), QStringLiteral("Stopped"));
        QCOMPARE(ToString(RunState::NotRun), QStringLiteral("NotRun"));
    }

    void messagesCompareByValue()
    {
        const RunMessage error(QStringLiteral("Invalid object name 'x'."), true, 12, 208);
        QVERIFY(error == RunMessage(QStringLiteral("Invalid object name 'x'."), true, 12, 208));
        QCOMPARE(qHash(error), qHash(RunMessage(QStringLiteral("Invalid object name 'x'."), true, 12, 208)));
        QVERIFY(error != RunMessage(QStringLiteral("Invalid object name 'X'."), true, 12, 208));
        QVERIFY(error != RunMessage(QStringLiteral("Invalid object name 'x'."), false, 12, 208));
        QVERIFY(error != RunMessage(QStringLiteral("Invalid object name 'x'."), true, std::nullopt, 208));
        QVERIFY(error != RunMessage(QStringLiteral("Invalid object name 'x'."), true, 12, std::nullopt));
        // An absent line equals only an absent line, never line 0.
        QVERIFY(RunMessage(QStringLiteral("a"), true) != RunMessage(QStringLiteral("a"), true, 0, 0));
        QVERIFY(RunMessage(QStringLiteral("a"), true) == RunMessage(QStringLiteral("a"), true));
    }

    void messageTextListsMembers()
    {
        QCOMPARE(RunMessage(QStringLiteral("Oops"), true, 12, 208).ToString(),
                 QStringLiteral("RunMessage { Text = Oops, IsError = True, Line = 12, Number = 208 }"));
        QCOMPARE(RunMessage(QStringLiteral("(1 row affected)"), false).ToString(),
                 QStringLiteral("RunMessage { Text = (1 row affected), IsError = False, Line = , Number =  }"));
    }

    void cappedFollowsKeptAndReturnedRows_data()
    {
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("capped");
        QTest::newRow("1000 of 1500") << 1000 << 1500 << true;
        QTest::newRow("all kept") << 3 << 3 << false;
        QTest::newRow("none kept of some") << 0 << 2 << true;
        QTest::newRow("empty set") << 0 << 0 << false;
    }

    void cappedFollowsKeptAndReturnedRows()
    {
        QFETCH(int, kept);
        QFETCH(int, total);
        QFETCH(bool, capped);
        const RunResultSet set(SharedList<QString>{QStringLiteral("Id")},
                               SharedList<RunRow>(std::vector<RunRow>(std::size_t(kept), RunRow{QStringLiteral("1")})),
                               total);
        QCOMPARE(set.TotalRows(), total);
        QCOMPARE(int(set.Rows().size()), kept);
        QCOMPARE(set.Capped(), capped);
    }

    void resultSetListsCompareByInstance()
    {
        const SharedList<QString> columns{QStringLiteral("Id"), QStringLiteral("Name")};
        const SharedList<RunRow> rows{RunRow{QStringLiteral("1"), std::nullopt}};
        const RunResultSet set(columns, rows, 1);
        QVERIFY(set == RunResultSet(columns, rows, 1));
        QCOMPARE(qHash(set), qHash(RunResultSet(columns, rows, 1)));
        QVERIFY(set != RunResultSet(columns, rows, 2));
        QVERIFY(set != RunResultSet(SharedList<QString>{QStringLiteral("Id"), QStringLiteral("Name")}, rows, 1));
        QVERIFY(set != RunResultSet(columns, SharedList<RunRow>{RunRow{QStringLiteral("1"), std::nullopt}}, 1));
        QCOMPARE(set.ToString(),
                 QStringLiteral("RunResultSet { Columns = String[2], Rows = Row[1], TotalRows = 1, Capped = False }"));
    }

    void cellsKeepNullApartFromEmptyText()
    {
        const RunRow row{std::nullopt, QString(), QStringLiteral("x")};
        QVERIFY(!row[0].has_value());
        QVERIFY(row[1].has_value());
        QVERIFY(row[0] != row[1]);
    }

    void rowCellsReadBackAsTheyWereGiven()
    {
        const QString wide = QStringLiteral("Zürich \U0001F600 ") + QString(300, u'w');
        RunRow row{QStringLiteral("1"), std::nullopt, QString(), wide};
        const RunRow copy = row;
        row.push_back(QStringLiteral("last"));
        QCOMPARE(copy.size(), std::size_t(4));
        QCOMPARE(row.size(), std::size_t(5));
        std::vector<RunCell> read(row.begin(), row.end());
        QCOMPARE(read, (std::vector<RunCell>{QStringLiteral("1"), std::nullopt, QStringLiteral(""), wide, QStringLiteral("last")}));
        QVERIFY(row.IsNull(1) && !row.IsNull(2));
        QVERIFY(!row[2]->isNull());
        QCOMPARE(row.Text(3), QStringView(wide));
        QVERIFY(copy == (RunRow{QStringLiteral("1"), std::nullopt, QStringLiteral(""), wide}));
        QVERIFY(copy != (RunRow{QStringLiteral("1"), QStringLiteral(""), QStringLiteral(""), wide}));
        QVERIFY(RunRow() == RunRow(std::vector<RunCell>{}));
        QVERIFY(RunRow().empty());
    }

    void databaseRunsWithDistinctButEqualMessageListsAreUnequal()
    {
        const std::vector<RunMessage> messages{RunMessage(QStringLiteral("(1 row affected)"), false)};
        const SharedList<RunMessage> first(messages);
        const SharedList<RunMessage> second(messages);
        QVERIFY(run(RunState::Succeeded, first) != run(RunState::Succeeded, second));
        QVERIFY(run(RunState::Succeeded, first) == run(RunState::Succeeded, first));
        QCOMPARE(qHash(run(RunState::Succeeded, first)), qHash(run(RunState::Succeeded, first)));
    }

    void databaseRunComparesEveryMember()
    {
        const SharedList<RunMessage> messages{RunMessage(QStringLiteral("x"), true)};
        const SharedList<RunResultSet> sets;
        const auto make = [&](SqlTarget t, RunState state, std::int64_t rows, std::int32_t batches, std::int64_t ms,
                              std::optional<QString> error, bool rolledBack) {
            return DatabaseRun(std::move(t), state, messages, sets, rows, batches, ms, std::move(error), rolledBack);
        };
        const DatabaseRun base = make(target(), RunState::Failed, 1, 2, 3, QStringLiteral("boom"), true);
        QVERIFY(base == make(target(), RunState::Failed, 1, 2, 3, QStringLiteral("boom"), true));
        QVERIFY(base != make(target(QStringLiteral("Other")), RunState::Failed, 1, 2, 3, QStringLiteral("boom"), true));
        QVERIFY(base != make(target(), RunState::Stopped, 1, 2, 3, QStringLiteral("boom"), true));
        QVERIFY(base != make(target(), RunState::Failed, 9, 2, 3, QStringLiteral("boom"), true));
        QVERIFY(base != make(target(), RunState::Failed, 1, 9, 3, QStringLiteral("boom"), true));
        QVERIFY(base != make(target(), RunState::Failed, 1, 2, 9, QStringLiteral("boom"), true));
        QVERIFY(base != make(target(), RunState::Failed, 1, 2, 3, std::nullopt, true));
        QVERIFY(base != make(target(), RunState::Failed, 1, 2, 3, QStringLiteral("Boom"), true));
        QVERIFY(base != make(target(), RunState::Failed, 1, 2, 3, QStringLiteral("boom"), false));
    }

    void databaseRunTextListsMembersWithoutRowValues()
    {
        const DatabaseRun stopped(target(), RunState::Stopped,
                                  SharedList<RunMessage>{RunMessage(QStringLiteral("Stopped."), true)},
                                  SharedList<RunResultSet>(), 0, 1, 250, QStringLiteral("The run was stopped."), true);
        QCOMPARE(stopped.ToString(),
                 QStringLiteral("DatabaseRun { Target = SqlTarget { Server = sql01, Database = Sales, SignIn = Windows, "
                                "TrustServerCertificate = False, UserName =  }, State = Stopped, "
                                "Messages = RunMessage[1], ResultSets = RunResultSet[0], RowsAffected = 0, "
                                "BatchesRun = 1, Milliseconds = 250, Error = The run was stopped., RolledBack = True }"));
    }

    void resultCountsStatesOnEachRead()
    {
        const RunResult result(SharedList<DatabaseRun>{run(RunState::Succeeded), run(RunState::Succeeded),
                                                       run(RunState::Failed), run(RunState::Stopped),
                                                       run(RunState::NotRun), run(RunState::NotRun)},
                               3);
        QCOMPARE(result.Batches(), 3);
        QCOMPARE(result.Succeeded(), 2);
        QCOMPARE(result.Failed(), 1);
        QCOMPARE(result.NotFinished(), 3);
        QCOMPARE(result.Succeeded() + result.Failed() + result.NotFinished(), int(result.Databases().size()));
        QCOMPARE(result.ToString(), QStringLiteral("RunResult { Databases = DatabaseRun[6], Batches = 3, "
                                                   "Succeeded = 2, Failed = 1, NotFinished = 3 }"));
    }

    void emptyResultCountsNothing()
    {
        const RunResult result(SharedList<DatabaseRun>(), 0);
        QCOMPARE(result.Succeeded(), 0);
        QCOMPARE(result.Failed(), 0);
        QCOMPARE(result.NotFinished(), 0);
    }

    void resultsCompareTheirDatabaseListByInstance()
    {
        const SharedList<DatabaseRun> databases{run(RunState::Succeeded)};
        QVERIFY(RunResult(databases, 1) == RunResult(databases, 1));
        QCOMPARE(qHash(RunResult(databases, 1)), qHash(RunResult(databases, 1)));
        QVERIFY(RunResult(databases, 1) != RunResult(databases, 2));
        QVERIFY(RunResult(databases, 1) != RunResult(SharedList<DatabaseRun>{run(RunState::Succeeded)}, 1));
        QCOMPARE(std::hash<RunResult>()(RunResult(databases, 1)), std::hash<RunResult>()(RunResult(databases, 1)));
    }

    void sharedListReadsLikeAList()
    {
        const SharedList<QString> empty;
        QVERIFY(empty.empty());
        QCOMPARE(empty.size(), std::size_t(0));
        QVERIFY(empty.begin() == empty.end());
        QVERIFY(empty == SharedList<QString>());
        const SharedList<QString> names{QStringLiteral("a"), QStringLiteral("b")};
        QCOMPARE(names.size(), std::size_t(2));
        QCOMPARE(names[1], QStringLiteral("b"));
        QStringList seen;
        for (const QString &name : names)
            seen << name;
        QCOMPARE(seen, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        const SharedList<QString> copy = names;
        QVERIFY(copy == names);
        QVERIFY(SharedList<QString>() != names);
    }
};

TARNWELL_TEST_MAIN(RunRecordsTest)
#include "RunRecordsTest.moc"
