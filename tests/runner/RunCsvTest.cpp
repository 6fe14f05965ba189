#include "core/Errors.h"
#include "runner/RunCsv.h"
#include "support/FullDisk.h"
#include "support/TaskOutcome.h"
#include "support/TestMain.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <stop_token>
#include <thread>

using namespace Tarnwell::Fanwick;
using Tarnwell::Sql::SqlSignIn;
using Tarnwell::Sql::SqlTarget;
using Tarnwell::Testing::Outcome;
using Tarnwell::Testing::settle;
using namespace std::chrono_literals;

namespace {

using Set = RunResultSet;

Set set(const QStringList &columns, const std::vector<RunRow> &rows, int totalRows = -1)
{
    return Set(SharedList<QString>(std::vector<QString>(columns.begin(), columns.end())), SharedList<RunRow>(rows),
               totalRows < 0 ? int(rows.size()) : totalRows);
}

DatabaseRun database(const QString &server, const QString &name, std::vector<Set> sets)
{
    return DatabaseRun(SqlTarget(server, name, SqlSignIn::Windows, false), RunState::Succeeded,
                       SharedList<RunMessage>(), SharedList<RunResultSet>(std::move(sets)), 0, 1, 10, std::nullopt,
                       false);
}

RunResult resultOf(std::vector<DatabaseRun> databases)
{
    return RunResult(SharedList<DatabaseRun>(std::move(databases)), 1);
}

RunRow cells(std::initializer_list<const char *> texts)
{
    RunRow row;
    for (const char *text : texts)
        row.push_back(text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt);
    return row;
}

// What one export gave: the files it wrote, or the error it threw.
struct WriteOutcome {
    std::vector<QString> paths;
    std::exception_ptr error;
};

WriteOutcome write(const QString &folder, const RunResult &result, std::stop_token token = {})
{
    Outcome<std::vector<QString>> outcome = settle(RunCsv::WriteAsync(folder, result, std::move(token)), 60s);
    return {outcome.value.value_or(std::vector<QString>{}), outcome.error};
}

template <typename Error>
QString errorMessage(const WriteOutcome &outcome)
{
    try {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
    } catch (const Error &error) {
        return error.message();
    } catch (...) {
        return QStringLiteral("<another kind of error>");
    }
    return QStringLiteral("<no error>");
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

QByteArray utf8WithMark(const QString &text)
{
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QStringList names(const std::vector<RunCsvFile> &files)
{
    QStringList list;
    for (const RunCsvFile &file : files)
        list << file.Name;
    return list;
}

}

class RunCsvTest : public QObject
{
    Q_OBJECT

private slots:
    void fields_data()
    {
        QTest::addColumn<bool>("absent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << false << QStringLiteral("Ann") << QStringLiteral("Ann");
        QTest::newRow("comma") << false << QStringLiteral("a,b") << QStringLiteral("\"a,b\"");
        QTest::newRow("quote doubled") << false << QStringLiteral("say \"hi\"") << QStringLiteral("\"say \"\"hi\"\"\"");
        QTest::newRow("only a quote") << false << QStringLiteral("\"") << QStringLiteral("\"\"\"\"");
        QTest::newRow("line feed") << false << QStringLiteral("a\nb") << QStringLiteral("\"a\nb\"");
        QTest::newRow("carriage return") << false << QStringLiteral("a\rb") << QStringLiteral("\"a\rb\"");
        QTest::newRow("leading blanks kept unquoted") << false << QStringLiteral("  x ") << QStringLiteral("  x ");
        QTest::newRow("semicolon and tab unquoted") << false << QStringLiteral("a;b\tc") << QStringLiteral("a;b\tc");
        QTest::newRow("non-ASCII") << false << QStringLiteral("Zoë, 東京") << QStringLiteral("\"Zoë, 東京\"");
        // Units whose low seven bits are a comma, a quote, a line feed or a carriage return.
        QTest::newRow("look-alike units") << false << QStringLiteral("\u012C\u0122\u010A\u010D")
                                          << QStringLiteral("\u012C\u0122\u010A\u010D");
        QTest::newRow("empty") << false << QString() << QString();
        QTest::newRow("database null") << true << QString() << QString();
    }

    void fields()
    {
        QFETCH(bool, absent);
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(RunCsv::Field(absent ? std::nullopt : std::optional<QString>(text)), field);
    }

    void writeGivesHeaderAndRowsWithCrlf()
    {
        const QString text = RunCsv::Write({QStringLiteral("Id"), QStringLiteral("Note, short")},
                                           {cells({"1", "a \"b\""}), cells({"2", nullptr}), cells({"3", ""})});
        QCOMPARE(text, QStringLiteral("Id,\"Note, short\"\r\n1,\"a \"\"b\"\"\"\r\n2,\r\n3,\r\n"));
        QCOMPARE(RunCsv::Write({QStringLiteral("Id")}, {}), QStringLiteral("Id\r\n"));
    }

    void safeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("instance name") << QStringLiteral("sql01\\DEV") << QStringLiteral("sql01_DEV");
        QTest::newRow("every forbidden sign") << QStringLiteral("a\\b/c:d*e?f\"g<h>i|j")
                                             << QStringLiteral("a_b_c_d_e_f_g_h_i_j");
        QTest::newRow("control characters") << QStringLiteral("a\tb\nc") + QChar(0) + QChar(0x1f)
                                           << QStringLiteral("a_b_c__");
        QTest::newRow("kept as is") << QStringLiteral(" my-db.example,1433 ") << QStringLiteral(" my-db.example,1433 ");
        QTest::newRow("dots alone") << QStringLiteral("..") << QStringLiteral("..");
        QTest::newRow("non-ASCII") << QStringLiteral("Zürich 東京") << QStringLiteral("Zürich 東京");
        QTest::newRow("empty") << QString() << QString();
    }

    void safeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(RunCsv::SafeName(name), safe);
    }

    void agreeingColumnsShareOneFile()
    {
        const RunResult result = resultOf(
            {database(QStringLiteral("sql01"), QStringLiteral("Sales"),
                      {set({QStringLiteral("Id"), QStringLiteral("Name")}, {cells({"1", "Ann"}), cells({"2", nullptr})})}),
             database(QStringLiteral(" sql02, east "), QStringLiteral("Sales"),
                      {set({QStringLiteral("ID"), QStringLiteral("NAME")}, {cells({"3", "Bo, Jr."})})})});
        const auto files = RunCsv::Files(result);
        QCOMPARE(names(files), QStringList{QStringLiteral("result-1.csv")});
        QCOMPARE(files[0].Text, QStringLiteral("Server,Database,Id,Name\r\n"
                                               "sql01,Sales,1,Ann\r\n"
                                               "sql01,Sales,2,\r\n"
                                               "\" sql02, east \",Sales,3,\"Bo, Jr.\"\r\n"));
    }

    void differingColumnsGiveOneFilePerDatabase()
    {
        const RunResult result = resultOf(
            {database(QStringLiteral("sql01\\DEV"), QStringLiteral("Sales"),
                      {set({QStringLiteral("Id"), QStringLiteral("Name")}, {cells({"1", "Ann"})})}),
             database(QStringLiteral("sql02"), QStringLiteral("Sales"),
                      {set({QStringLiteral("Name"), QStringLiteral("Id")}, {cells({"Bo", "2"})})}),
             database(QStringLiteral("sql03"), QStringLiteral("Sales"), {set({QStringLiteral("Id")}, {cells({"3"})})})});
        const auto files = RunCsv::Files(result);
        QCOMPARE(names(files), QStringList({QStringLiteral("result-1-sql01_DEV-Sales.csv"),
                                            QStringLiteral("result-1-sql02-Sales.csv"),
                                            QStringLiteral("result-1-sql03-Sales.csv")}));
        QCOMPARE(files[0].Text, QStringLiteral("Id,Name\r\n1,Ann\r\n"));
        QCOMPARE(files[1].Text, QStringLiteral("Name,Id\r\nBo,2\r\n"));
        QCOMPARE(files[2].Text, QStringLiteral("Id\r\n3\r\n"));
    }

    void laterPositionsComeFromTheDatabasesThatHaveThem()
    {
        const RunResult result = resultOf(
            {database(QStringLiteral("sql01"), QStringLiteral("A"),
                      {set({QStringLiteral("Id")}, {cells({"1"})}), set({QStringLiteral("Total")}, {cells({"10"})})}),
             database(QStringLiteral("sql01"), QStringLiteral("B"), {}),
             database(QStringLiteral("sql01"), QStringLiteral("C"), {set({QStringLiteral("id")}, {cells({"2"})})})});
        const auto files = RunCsv::Files(result);
        QCOMPARE(names(files), QStringList({QStringLiteral("result-1.csv"), QStringLiteral("result-2.csv")}));
        QCOMPARE(files[0].Text, QStringLiteral("Server,Database,Id\r\nsql01,A,1\r\nsql01,C,2\r\n"));
        QCOMPARE(files[1].Text, QStringLiteral("Server,Database,Total\r\nsql01,A,10\r\n"));
    }

    void onlyKeptRowsAreWritten()
    {
        const RunResult result = resultOf({database(QStringLiteral("s"), QStringLiteral("d"),
                                                    {set({QStringLiteral("Id")}, {cells({"1"}), cells({"2"})}, 1500)})});
        QCOMPARE(RunCsv::Files(result)[0].Text, QStringLiteral("Server,Database,Id\r\ns,d,1\r\ns,d,2\r\n"));
    }

    void emptySetStillGetsItsHeader()
    {
        const RunResult result =
            resultOf({database(QStringLiteral("s"), QStringLiteral("d"), {set({QStringLiteral("Id")}, {})})});
        QCOMPARE(RunCsv::Files(result)[0].Text, QStringLiteral("Server,Database,Id\r\n"));
    }

    void noResultSetsGiveNoFiles()
    {
        QVERIFY(RunCsv::Files(resultOf({})).empty());
        QVERIFY(RunCsv::Files(resultOf({database(QStringLiteral("s"), QStringLiteral("d"), {})})).empty());
    }

    void coincidingPerDatabaseNamesGetNumbered_data()
    {
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QStringList>("databases");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("cleaning makes them equal")
            << QStringList{QStringLiteral("a/b"), QStringLiteral("a:b"), QStringLiteral("a?b")}
            << QStringList{QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x")}
            << QStringList{QStringLiteral("result-1-a_b-x.csv"), QStringLiteral("result-1-a_b-x-2.csv"),
                           QStringLiteral("result-1-a_b-x-3.csv")};
        QTest::newRow("hyphens in names") << QStringList{QStringLiteral("a-b"), QStringLiteral("a")}
                                          << QStringList{QStringLiteral("c"), QStringLiteral("b-c")}
                                          << QStringList{QStringLiteral("result-1-a-b-c.csv"),
                                                         QStringLiteral("result-1-a-b-c-2.csv")};
        QTest::newRow("letter case only") << QStringList{QStringLiteral("SQL01"), QStringLiteral("sql01")}
                                          << QStringList{QStringLiteral("Sales"), QStringLiteral("sales")}
                                          << QStringList{QStringLiteral("result-1-SQL01-Sales.csv"),
                                                         QStringLiteral("result-1-sql01-sales-2.csv")};
        QTest::newRow("a numbered name is taken already")
            << QStringList{QStringLiteral("s"), QStringLiteral("s"), QStringLiteral("s")}
            << QStringList{QStringLiteral("x-2"), QStringLiteral("x"), QStringLiteral("x")}
            << QStringList{QStringLiteral("result-1-s-x-2.csv"), QStringLiteral("result-1-s-x.csv"),
                           QStringLiteral("result-1-s-x-3.csv")};
    }

    void coincidingPerDatabaseNamesGetNumbered()
    {
        QFETCH(QStringList, servers);
        QFETCH(QStringList, databases);
        QFETCH(QStringList, files);
        std::vector<DatabaseRun> runs;
        for (int i = 0; i < servers.size(); ++i) {
            // A different column per database forces one file each.
            runs.push_back(database(servers[i], databases[i],
                                    {set({QStringLiteral("C%1").arg(i)}, {cells({"v"})})}));
        }
        const auto written = RunCsv::Files(resultOf(std::move(runs)));
        QCOMPARE(names(written), files);
        QCOMPARE(written[1].Text, QStringLiteral("C1\r\nv\r\n"));
    }

    void writesEveryFileWithByteOrderMark()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("new/nested"));
        const RunResult result = resultOf(
            {database(QStringLiteral("sql01"), QStringLiteral("Zürich"),
                      {set({QStringLiteral("Id"), QStringLiteral("Name")}, {cells({"1", "Zoë"})}),
                       set({QStringLiteral("Total")}, {cells({"10"})})}),
             database(QStringLiteral("sql02"), QStringLiteral("Sales"), {set({QStringLiteral("Other")}, {cells({"x"})})})});
        const WriteOutcome outcome = write(folder, result);
        QVERIFY(!outcome.error);
        const auto files = RunCsv::Files(result);
        QCOMPARE(outcome.paths.size(), files.size());
        QCOMPARE(outcome.paths.size(), std::size_t(3));
        for (std::size_t i = 0; i < files.size(); ++i) {
            QCOMPARE(outcome.paths[i], QDir(folder).absoluteFilePath(files[i].Name));
            QCOMPARE(contentOf(outcome.paths[i]), utf8WithMark(files[i].Text));
        }
        QCOMPARE(contentOf(outcome.paths[0]), utf8WithMark(QStringLiteral("Id,Name\r\n1,Zoë\r\n")));
        QCOMPARE(outcome.paths[0], QDir(folder).absoluteFilePath(QStringLiteral("result-1-sql01-Zürich.csv")));
        // Nothing else is left beside them.
        QCOMPARE(entriesOf(folder).size(), 3);
    }

    void relativeFolderIsTakenFromTheCurrentDirectory()
    {
        QTemporaryDir temp;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(temp.path()));
        const WriteOutcome outcome = write(QStringLiteral("out/../csv"), resultOf({database(
                                                                      QStringLiteral("s"), QStringLiteral("d"),
                                                                      {set({QStringLiteral("Id")}, {cells({"1"})})})}));
        QDir::setCurrent(before);
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.paths, std::vector<QString>{QDir(temp.path()).absoluteFilePath(QStringLiteral("csv/result-1.csv"))});
        QVERIFY(QFile::exists(outcome.paths[0]));
    }

    void existingFileIsReplaced()
    {
        QTemporaryDir temp;
        QFile old(temp.filePath(QStringLiteral("result-1.csv")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'x'));
        old.close();
        const WriteOutcome outcome =
            write(temp.path(), resultOf({database(QStringLiteral("s"), QStringLiteral("d"),
                                                  {set({QStringLiteral("Id")}, {cells({"1"})})})}));
        QVERIFY(!outcome.error);
        QCOMPARE(contentOf(temp.filePath(QStringLiteral("result-1.csv"))),
                 utf8WithMark(QStringLiteral("Server,Database,Id\r\ns,d,1\r\n")));
        QCOMPARE(entriesOf(temp.path()), QStringList{QStringLiteral("result-1.csv")});
    }

    void newFilesGetOrdinaryPermissionsAndReplacedOnesKeepTheirs()
    {
        QTemporaryDir temp;
        QFile ordinary(temp.filePath(QStringLiteral("ordinary.txt")));
        QVERIFY(ordinary.open(QIODevice::WriteOnly));
        ordinary.close();
        QFile kept(temp.filePath(QStringLiteral("result-2.csv")));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        const auto keptPermissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
            | QFile::ReadGroup;
        QVERIFY(kept.setPermissions(keptPermissions));
        const WriteOutcome outcome = write(
            temp.path(), resultOf({database(QStringLiteral("s"), QStringLiteral("d"),
                                            {set({QStringLiteral("Id")}, {cells({"1"})}),
                                             set({QStringLiteral("Id")}, {cells({"2"})})})}));
        QVERIFY(!outcome.error);
        QCOMPARE(QFileInfo(temp.filePath(QStringLiteral("result-1.csv"))).permissions(),
                 QFileInfo(ordinary.fileName()).permissions());
        QCOMPARE(QFileInfo(temp.filePath(QStringLiteral("result-2.csv"))).permissions(), keptPermissions);
    }

    void resultWithoutSetsCreatesTheFolderOnly()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("empty"));
        const WriteOutcome outcome = write(folder, resultOf({database(QStringLiteral("s"), QStringLiteral("d"), {})}));
        QVERIFY(!outcome.error);
        QVERIFY(outcome.paths.empty());
        QVERIFY(QFileInfo(folder).isDir());
        QVERIFY(entriesOf(folder).isEmpty());
    }

    void folderThatCannotBeMadeIsAFileSystemError()
    {
        QTemporaryDir temp;
        QFile blocker(temp.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString folder = temp.filePath(QStringLiteral("file/csv"));
        const WriteOutcome outcome =
            write(folder, resultOf({database(QStringLiteral("s"), QStringLiteral("d"),
                                             {set({QStringLiteral("Id")}, {cells({"1"})})})}));
        QCOMPARE(errorMessage<Tarnwell::Core::IOException>(outcome),
                 QStringLiteral("Cannot write the CSV files to ") + folder
                     + QStringLiteral(": the folder cannot be created (Not a directory)."));
        // A plain file named like the folder is no folder either.
        const WriteOutcome onFile =
            write(blocker.fileName(), resultOf({database(QStringLiteral("s"), QStringLiteral("d"),
                                                         {set({QStringLiteral("Id")}, {cells({"1"})})})}));
        QVERIFY(errorMessage<Tarnwell::Core::IOException>(onFile).startsWith(
            QStringLiteral("Cannot write the CSV files to ") + blocker.fileName()));
    }

    void failedFileKeepsTheEarlierOnesAndLeavesNothingHalfWritten()
    {
        QTemporaryDir temp;
        QVERIFY(QDir(temp.path()).mkdir(QStringLiteral("result-2.csv")));
        const RunResult result = resultOf(
            {database(QStringLiteral("s"), QStringLiteral("d"),
                      {set({QStringLiteral("Id")}, {cells({"1"})}), set({QStringLiteral("Total")}, {cells({"2"})}),
                       set({QStringLiteral("Later")}, {cells({"3"})})})});
        const WriteOutcome outcome = write(temp.path(), result);
        const QString message = errorMessage<Tarnwell::Core::IOException>(outcome);
        QVERIFY2(message.startsWith(QStringLiteral("Cannot write the CSV file ")
                                    + temp.filePath(QStringLiteral("result-2.csv")) + QStringLiteral(" (")),
                 qPrintable(message));
        QVERIFY(message.endsWith(QStringLiteral(").")));
        QCOMPARE(contentOf(temp.filePath(QStringLiteral("result-1.csv"))),
                 utf8WithMark(QStringLiteral("Server,Database,Id\r\ns,d,1\r\n")));
        QCOMPARE(entriesOf(temp.path()), QStringList({QStringLiteral("result-1.csv"), QStringLiteral("result-2.csv")}));
        QVERIFY(QFileInfo(temp.filePath(QStringLiteral("result-2.csv"))).isDir());
    }

    void aFullDiskLeavesTheOldFile()
    {
        Tarnwell::Testing::FullDisk disk;
        QVERIFY(disk.isValid());
        const QString path = disk.filePath(QStringLiteral("result-1.csv"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("Server,Database,Id\r\nold,old,1\r\n");
        old.close();
        const QByteArray before = contentOf(path);
        disk.fill();

        std::vector<RunRow> rows;
        for (int i = 0; i < 20000; ++i)
            rows.push_back(cells({"a cell that takes some room", "and another one"}));
        const WriteOutcome outcome = write(
            disk.path(), resultOf({database(QStringLiteral("s"), QStringLiteral("d"),
                                            {set({QStringLiteral("A"), QStringLiteral("B")}, rows)})}));

        QCOMPARE(errorMessage<Tarnwell::Core::IOException>(outcome),
                 QStringLiteral("Cannot write the CSV file ") + path + QStringLiteral(" (") + disk.reason()
                     + QStringLiteral(")."));
        QCOMPARE(contentOf(path), before);
        QCOMPARE(disk.files(), QStringList{QStringLiteral("result-1.csv")});
    }

    void blankFolderIsRefused()
    {
        const WriteOutcome outcome = write(QStringLiteral("  "), resultOf({}));
        QCOMPARE(errorMessage<Tarnwell::Core::ArgumentException>(outcome),
                 QStringLiteral("Choose a folder for the CSV files. (Parameter 'folder')"));
    }

    void stopBeforeTheStartWritesNothing()
    {
        QTemporaryDir temp;
        const QString folder = temp.filePath(QStringLiteral("csv"));
        std::stop_source stop;
        stop.request_stop();
        const WriteOutcome outcome =
            write(folder, resultOf({database(QStringLiteral("s"), QStringLiteral("d"),
                                             {set({QStringLiteral("Id")}, {cells({"1"})})})}),
                  stop.get_token());
        QCOMPARE(errorMessage<Tarnwell::Core::OperationCanceledException>(outcome),
                 QStringLiteral("The CSV export was stopped."));
        QVERIFY(!QFileInfo::exists(folder));
    }

    void stopWhileWritingLeavesOnlyWholeFiles()
    {
        // Many large files, stopped from another thread while they are written: whatever
        // was finished stays whole, and nothing else is left in the folder.
        std::vector<Set> sets;
        std::vector<RunRow> rows(20000, cells({"12345", "some text, quoted", nullptr, "x"}));
        for (int i = 0; i < 30; ++i)
            sets.push_back(set({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}, rows));
        const RunResult result = resultOf({database(QStringLiteral("s"), QStringLiteral("d"), std::move(sets))});
        const auto files = RunCsv::Files(result);
        QTemporaryDir temp;
        std::stop_source stop;
        std::jthread stopper([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            stop.request_stop();
        });
        const WriteOutcome outcome = write(temp.path(), result, stop.get_token());
        stopper.join();
        if (!outcome.error)
            QSKIP("the export finished before the stop arrived");
        QCOMPARE(errorMessage<Tarnwell::Core::OperationCanceledException>(outcome),
                 QStringLiteral("The CSV export was stopped."));
        const QStringList left = entriesOf(temp.path());
        QVERIFY(left.size() < int(files.size()));
        // The files left are the first ones in writing order, each complete.
        QStringList first;
        for (int i = 0; i < left.size(); ++i) {
            const RunCsvFile &file = files[std::size_t(i)];
            first << file.Name;
            QVERIFY2(contentOf(temp.filePath(file.Name)) == utf8WithMark(file.Text), qPrintable(file.Name));
        }
        first.sort();
        QCOMPARE(left, first);
    }
};

TARNWELL_TEST_MAIN(RunCsvTest)
#include "RunCsvTest.moc"
