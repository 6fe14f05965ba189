#include "runner/RunReport.h"
#include "support/TestMain.h"

#include <QLocale>

using namespace Tarnwell::Fanwick;
using Tarnwell::Sql::SqlSignIn;
using Tarnwell::Sql::SqlTarget;

Q_DECLARE_METATYPE(RunState)

namespace {

DatabaseRun databaseRun(RunState state, std::int32_t batches = 0, std::int64_t rows = 0, std::int64_t ms = 0,
                        bool rolledBack = false)
{
    return DatabaseRun(SqlTarget(QStringLiteral("sql01"), QStringLiteral("Sales"), SqlSignIn::Windows, false), state,
                       SharedList<RunMessage>(), SharedList<RunResultSet>(), rows, batches, ms, std::nullopt,
                       rolledBack);
}

RunResult resultOf(const std::vector<std::pair<RunState, int>> &counts)
{
    std::vector<DatabaseRun> runs;
    for (const auto &[state, count] : counts) {
        for (int i = 0; i < count; ++i)
            runs.push_back(databaseRun(state));
    }
    return RunResult(SharedList<DatabaseRun>(std::move(runs)), 1);
}

}

class RunReportTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void countsAreInvariantInEveryCulture_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << qint64(1) << QStringLiteral("1 database");
        QTest::newRow("zero takes the plural") << qint64(0) << QStringLiteral("0 databases");
        QTest::newRow("two") << qint64(2) << QStringLiteral("2 databases");
        QTest::newRow("thousands") << qint64(1234) << QStringLiteral("1,234 databases");
        QTest::newRow("millions") << qint64(12345678) << QStringLiteral("12,345,678 databases");
        QTest::newRow("negative") << qint64(-1234) << QStringLiteral("-1,234 databases");
    }

    void countsAreInvariantInEveryCulture()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        for (const char *locale : {"en_US", "de_DE", "fr_FR", "C"}) {
            QLocale::setDefault(QLocale(QLatin1String(locale)));
            QCOMPARE(RunReport::Count(count, QStringLiteral("database"), QStringLiteral("databases")), text);
        }
    }

    void secondsHaveOneDecimalRoundedHalfAwayFromZero_data()
    {
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0.0 s");
        QTest::newRow("1250 rounds up") << qint64(1250) << QStringLiteral("1.3 s");
        QTest::newRow("1249 rounds down") << qint64(1249) << QStringLiteral("1.2 s");
        QTest::newRow("61000") << qint64(61000) << QStringLiteral("61.0 s");
        // 0.15 is not exact as a binary fraction; exact milliseconds still round up.
        QTest::newRow("150 is a half") << qint64(150) << QStringLiteral("0.2 s");
        QTest::newRow("350 is a half") << qint64(350) << QStringLiteral("0.4 s");
        QTest::newRow("49") << qint64(49) << QStringLiteral("0.0 s");
        QTest::newRow("50") << qint64(50) << QStringLiteral("0.1 s");
        QTest::newRow("999950") << qint64(999950) << QStringLiteral("1000.0 s");
        QTest::newRow("hours, no grouping") << qint64(3600000) << QStringLiteral("3600.0 s");
        QTest::newRow("negative half") << qint64(-150) << QStringLiteral("-0.2 s");
        QTest::newRow("negative to zero") << qint64(-40) << QStringLiteral("0.0 s");
        QTest::newRow("most negative") << std::numeric_limits<qint64>::min()
                                       << QStringLiteral("-9223372036854775.8 s");
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << QStringLiteral("9223372036854775.8 s");
    }

    void secondsHaveOneDecimalRoundedHalfAwayFromZero()
    {
        QFETCH(qint64, milliseconds);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        QCOMPARE(RunReport::Seconds(milliseconds), text);
    }

    void outcomes_data()
    {
        QTest::addColumn<RunState>("state");
        QTest::addColumn<int>("batches");
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<bool>("rolledBack");
        QTest::addColumn<QString>("text");
        QTest::newRow("succeeded") << RunState::Succeeded << 3 << qint64(1) << qint64(1500) << false
                                   << QStringLiteral("succeeded in 1.5 s, 3 batches, 1 row changed");
        QTest::newRow("succeeded, one batch, many rows")
            << RunState::Succeeded << 1 << qint64(12345) << qint64(150) << false
            << QStringLiteral("succeeded in 0.2 s, 1 batch, 12,345 rows changed");
        QTest::newRow("succeeded, nothing changed") << RunState::Succeeded << 0 << qint64(0) << qint64(0) << false
                                                    << QStringLiteral("succeeded in 0.0 s, 0 batches, 0 rows changed");
        QTest::newRow("failed with rollback") << RunState::Failed << 0 << qint64(0) << qint64(420) << true
                                              << QStringLiteral("failed after 0 batches in 0.4 s, rolled back");
        QTest::newRow("failed") << RunState::Failed << 1 << qint64(5) << qint64(2000) << false
                                << QStringLiteral("failed after 1 batch in 2.0 s");
        QTest::newRow("stopped with rollback") << RunState::Stopped << 2 << qint64(0) << qint64(61000) << true
                                               << QStringLiteral("stopped after 2 batches in 61.0 s, rolled back");
        QTest::newRow("stopped") << RunState::Stopped << 1234 << qint64(0) << qint64(10) << false
                                 << QStringLiteral("stopped after 1,234 batches in 0.0 s");
        QTest::newRow("not run") << RunState::NotRun << 0 << qint64(0) << qint64(0) << false
                                 << QStringLiteral("not run");
        QTest::newRow("later state") << static_cast<RunState>(9) << 1 << qint64(1) << qint64(1) << true
                                     << QStringLiteral("not run");
    }

    void outcomes()
    {
        QFETCH(RunState, state);
        QFETCH(int, batches);
        QFETCH(qint64, rows);
        QFETCH(qint64, milliseconds);
        QFETCH(bool, rolledBack);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        QCOMPARE(RunReport::Outcome(databaseRun(state, batches, rows, milliseconds, rolledBack)), text);
    }

    void messages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("shown");
        const QString messy = QStringLiteral("\r\n  Changed database context\r\n\r\n\t to 'Sales'.  \n\n");
        QTest::newRow("note flattened") << messy << false << -1 << -1
                                        << QStringLiteral("Changed database context to 'Sales'.");
        QTest::newRow("row count") << QStringLiteral("(1 row affected)") << false << -1 << -1
                                   << QStringLiteral("(1 row affected)");
        QTest::newRow("note ignores line and number") << QStringLiteral("x") << false << 4 << 50000
                                                      << QStringLiteral("x");
        QTest::newRow("error with line and number")
            << QStringLiteral("Invalid object name\n 'dbo.Nope'.") << true << 12 << 208
            << QStringLiteral("Error at line 12 (208): Invalid object name 'dbo.Nope'.");
        QTest::newRow("error with line") << QStringLiteral("Boom") << true << 3 << -1
                                         << QStringLiteral("Error at line 3: Boom");
        QTest::newRow("error with number") << QStringLiteral("Boom") << true << -1 << 50000
                                           << QStringLiteral("Error (50000): Boom");
        QTest::newRow("error with neither") << QStringLiteral("  Login failed.  ") << true << -1 << -1
                                            << QStringLiteral("Error: Login failed.");
        QTest::newRow("numbers not grouped") << QStringLiteral("Boom") << true << 12345 << 2627
                                             << QStringLiteral("Error at line 12345 (2627): Boom");
        QTest::newRow("blank text") << QStringLiteral(" \n \r\n") << false << -1 << -1 << QString();
    }

    void messages()
    {
        QFETCH(QString, text);
        QFETCH(bool, isError);
        QFETCH(int, line);
        QFETCH(int, number);
        QFETCH(QString, shown);
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        const RunMessage message(text, isError, line < 0 ? std::nullopt : std::optional<std::int32_t>(line),
                                 number < 0 ? std::nullopt : std::optional<std::int32_t>(number));
        QCOMPARE(RunReport::Message(message), shown);
    }

    void summaries_data()
    {
        QTest::addColumn<int>("succeeded");
        QTest::addColumn<int>("failed");
        QTest::addColumn<int>("stopped");
        QTest::addColumn<int>("notRun");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("mixed") << 2 << 1 << 0 << 1 << QStringLiteral("en_US")
                               << QStringLiteral("Ran on 3 of 4 databases: 2 succeeded, 1 failed, 1 not run.");
        QTest::newRow("one succeeded") << 1 << 0 << 0 << 0 << QStringLiteral("en_US")
                                       << QStringLiteral("Ran on 1 of 1 database: 1 succeeded.");
        QTest::newRow("every state") << 1 << 1 << 1 << 1 << QStringLiteral("en_US")
                                     << QStringLiteral("Ran on 3 of 4 databases: 1 succeeded, 1 failed, 1 stopped, "
                                                       "1 not run.");
        QTest::newRow("stopped before anything ran") << 0 << 0 << 0 << 3 << QStringLiteral("en_US")
                                                     << QStringLiteral("Ran on 0 of 3 databases: 3 not run.");
        QTest::newRow("user format en_US") << 1200 << 34 << 0 << 1000 << QStringLiteral("en_US")
                                           << QStringLiteral("Ran on 1,234 of 2,234 databases: 1,200 succeeded, "
                                                             "34 failed, 1,000 not run.");
        QTest::newRow("user format de_DE, total invariant")
            << 1200 << 34 << 0 << 1000 << QStringLiteral("de_DE")
            << QStringLiteral("Ran on 1.234 of 2,234 databases: 1.200 succeeded, 34 failed, 1.000 not run.");
        QTest::newRow("C locale still grouped") << 1200 << 0 << 0 << 0 << QStringLiteral("C")
                                                << QStringLiteral("Ran on 1,200 of 1,200 databases: 1,200 succeeded.");
        QTest::newRow("no databases") << 0 << 0 << 0 << 0 << QStringLiteral("en_US")
                                      << QStringLiteral("Ran on 0 of 0 databases: .");
    }

    void summaries()
    {
        QFETCH(int, succeeded);
        QFETCH(int, failed);
        QFETCH(int, stopped);
        QFETCH(int, notRun);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(locale));
        // Not-run databases first: the summary counts by state, not by position.
        const RunResult result = resultOf({{RunState::NotRun, notRun},
                                           {RunState::Succeeded, succeeded},
                                           {RunState::Stopped, stopped},
                                           {RunState::Failed, failed}});
        QCOMPARE(RunReport::Summary(result), text);
    }

    void questions_data()
    {
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("databases");
        QTest::addColumn<QString>("text");
        QTest::newRow("three labels") << QStringList{QStringLiteral("INSERT"), QStringLiteral("DROP"),
                                                     QStringLiteral("EXEC")}
                                      << 3
                                      << QStringLiteral("This script may change data or objects in 3 databases: it "
                                                        "uses INSERT, DROP and EXEC.");
        QTest::newRow("two labels") << QStringList{QStringLiteral("UPDATE"), QStringLiteral("SELECT INTO")} << 2
                                    << QStringLiteral("This script may change data or objects in 2 databases: it uses "
                                                      "UPDATE and SELECT INTO.");
        QTest::newRow("one label, one database")
            << QStringList{QStringLiteral("DELETE")} << 1
            << QStringLiteral("This script may change data or objects in 1 database: it uses DELETE.");
        QTest::newRow("no labels") << QStringList() << 0
                                   << QStringLiteral("This script may change data or objects in 0 databases: it uses .");
        QTest::newRow("many databases") << QStringList{QStringLiteral("MERGE")} << 1500
                                        << QStringLiteral("This script may change data or objects in 1,500 databases: "
                                                          "it uses MERGE.");
    }

    void questions()
    {
        QFETCH(QStringList, labels);
        QFETCH(int, databases);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        QCOMPARE(RunReport::Question(labels, databases), text);
    }
};

TARNWELL_TEST_MAIN(RunReportTest)
#include "RunReportTest.moc"
