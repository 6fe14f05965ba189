#include "app/results/ResultDatabaseViewModel.h"
#include "app/results/ResultGridModel.h"
#include "app/results/ScriptLineListModel.h"
#include "app/results/ScriptLineViewModel.h"
#include "app/results/ViewModelListModel.h"
#include "runner/RunReport.h"
#include "support/TestMain.h"

#include <QLocale>
#include <QSignalSpy>

using namespace Tarnwell::Fanwick;
using namespace Tarnwell::Fanwick::Desktop::Results;
using Tarnwell::Fanwick::Desktop::Highlighting::SqlTokenKind;
using Tarnwell::Sql::SqlSignIn;
using Tarnwell::Sql::SqlTarget;

Q_DECLARE_METATYPE(RunState)
Q_DECLARE_METATYPE(std::optional<std::int32_t>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

RunResultSet resultSet(QStringList columns, std::vector<RunRow> rows, std::int32_t totalRows = -1)
{
    const auto total = totalRows < 0 ? static_cast<std::int32_t>(rows.size()) : totalRows;
    return RunResultSet(SharedList<QString>(std::vector<QString>(columns.begin(), columns.end())),
                        SharedList<RunRow>(std::move(rows)), total);
}

DatabaseRun databaseRun(RunState state, std::vector<RunMessage> messages = {}, std::vector<RunResultSet> sets = {},
                        std::optional<QString> error = std::nullopt)
{
    return DatabaseRun(SqlTarget(QStringLiteral("sql01"), QStringLiteral("Sales"), SqlSignIn::Windows, false), state,
                       SharedList<RunMessage>(std::move(messages)), SharedList<RunResultSet>(std::move(sets)), 3, 2,
                       1500, std::move(error), false);
}

// One text per cell: "text" or "text!" for a null, with the width.
QStringList describeRows(const QList<RowViewModel> &rows)
{
    QStringList described;
    for (const RowViewModel &row : rows) {
        QStringList cells;
        for (const CellViewModel &cell : row.Cells)
            cells << cell.Text + (cell.IsNull ? QStringLiteral("!") : QString()) + u'@' + QString::number(cell.Width);
        described << cells.join(u'|');
    }
    return described;
}

}

class ResultViewModelsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void columnWidths_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<double>("width");
        QTest::newRow("nothing") << QStringList{} << 60.0;
        QTest::newRow("short texts") << QStringList{"a", "1", "22"} << 60.0;
        QTest::newRow("five characters") << QStringList{"abcde"} << 60.0;
        QTest::newRow("six characters") << QStringList{"abcdef"} << 61.0;
        QTest::newRow("twenty characters") << QStringList{"x", QString(20, u'w')} << 166.0;
        QTest::newRow("thirty-five characters") << QStringList{QString(35, u'w')} << 278.5;
        QTest::newRow("thirty-six characters") << QStringList{QString(36, u'w')} << 280.0;
        QTest::newRow("a hundred characters") << QStringList{QString(100, u'w')} << 280.0;
        QTest::newRow("code units, not characters") << QStringList{QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80")} << 61.0;
    }

    void columnWidths()
    {
        QFETCH(QStringList, texts);
        QFETCH(double, width);
        QCOMPARE(ResultSetViewModel::Width(texts), width);
    }

    void gridCells_data()
    {
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QStringList>("columnWidths");
        QTest::addColumn<QStringList>("cells");

        // In rows, "~" stands for a database null.
        QTest::newRow("nulls, empty texts and the word NULL")
            << QStringList{"a", "b", "c"} << QList<QStringList>{{"~", "", "NULL"}} << QStringList{"a@60", "b@60", "c@60"}
            << QStringList{"NULL!@60|@60|NULL@60"};
        QTest::newRow("one letter and short digits")
            << QStringList{"n"} << QList<QStringList>{{"1"}, {"22"}} << QStringList{"n@60"} << QStringList{"1@60", "22@60"};
        QTest::newRow("a long value")
            << QStringList{"n", "v"} << QList<QStringList>{{"1", QString(100, u'x')}} << QStringList{"n@60", "v@280"}
            << QStringList{"1@60|" + QString(100, u'x') + "@280"};
        QTest::newRow("twenty characters")
            << QStringList{"name"} << QList<QStringList>{{QString(20, u'x')}, {"y"}} << QStringList{"name@166"}
            << QStringList{QString(20, u'x') + "@166", "y@166"};
        QTest::newRow("a long name")
            << QStringList{QString(20, u'N')} << QList<QStringList>{{"1"}} << QStringList{QString(20, u'N') + "@166"}
            << QStringList{"1@166"};
        QTest::newRow("a null is four characters wide")
            << QStringList{"a"} << QList<QStringList>{{"~"}} << QStringList{"a@60"} << QStringList{"NULL!@60"};
        QTest::newRow("a short row and a long row")
            << QStringList{"a", "b"} << QList<QStringList>{{QString(10, u'x')}, {"1", "2", QString(30, u'z')}}
            << QStringList{"a@91", "b@60"}
            << QStringList{QString(10, u'x') + "@91", "1@91|2@60|" + QString(30, u'z') + "@60"};
        QTest::newRow("no rows") << QStringList{"id", QString(20, u'N')} << QList<QStringList>{}
                                 << QStringList{"id@60", QString(20, u'N') + "@166"} << QStringList{};
    }

    void gridCells()
    {
        QFETCH(QStringList, columns);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QStringList, columnWidths);
        QFETCH(QStringList, cells);

        std::vector<RunRow> runRows;
        for (const QStringList &row : rows) {
            RunRow runRow;
            for (const QString &cell : row)
                runRow.push_back(cell == u"~" ? RunCell() : RunCell(cell));
            runRows.push_back(std::move(runRow));
        }
        const ResultSetViewModel set(resultSet(columns, std::move(runRows)), 0);

        QStringList widths;
        for (const ColumnViewModel &column : set.Columns())
            widths << column.Name + u'@' + QString::number(column.Width);
        QCOMPARE(widths, columnWidths);
        QCOMPARE(describeRows(set.Rows()), cells);
        QVERIFY(&set.Rows() == &set.Rows());

        // The QML rows hold the same cells.
        auto *model = set.findChild<QAbstractListModel *>();
        QVERIFY(!model);
        model = set.property("rows").value<QAbstractListModel *>();
        QVERIFY(model);
        QCOMPARE(model->rowCount(), rows.size());
        QCOMPARE(model->property("count").toInt(), rows.size());
        const int cellsRole = model->roleNames().key("cells");
        for (int r = 0; r < rows.size(); ++r) {
            const QVariantList modelCells = model->data(model->index(r), cellsRole).toList();
            QCOMPARE(modelCells.size(), set.Rows()[r].Cells.size());
            for (int i = 0; i < modelCells.size(); ++i)
                QCOMPARE(modelCells[i].value<CellViewModel>(), set.Rows()[r].Cells[std::size_t(i)]);
        }
        QVERIFY(!model->data(model->index(rows.size()), cellsRole).isValid());
    }

    void lineCells_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("cells");
        // Two sets: "id", "name" over (1, NULL), then "n" over (7). "" is no cells at all.
        QTest::newRow("title line") << 0 << QString();
        QTest::newRow("header line") << 1 << QStringLiteral("id@60|name@60");
        QTest::newRow("row with a null") << 2 << QStringLiteral("1@60|NULL!@60");
        QTest::newRow("second set's title") << 3 << QString();
        QTest::newRow("second set's header") << 4 << QStringLiteral("n@60");
        QTest::newRow("second set's row") << 5 << QStringLiteral("7@60");
        QTest::newRow("past the end") << 6 << QString();
        QTest::newRow("before the start") << -1 << QString();
    }

    void lineCells()
    {
        QFETCH(int, index);
        QFETCH(QString, cells);
        ResultSetViewModel first(resultSet({"id", "name"}, {{RunCell(QStringLiteral("1")), RunCell()}}), 0);
        ResultSetViewModel second(resultSet({"n"}, {{RunCell(QStringLiteral("7"))}}), 1);
        const ResultGridModel grid({&first, &second});
        QCOMPARE(grid.Count(), 6);

        const std::vector<CellViewModel> line = grid.LineCells(index);
        QStringList described;
        for (const CellViewModel &cell : line)
            described << cell.Text + (cell.IsNull ? QStringLiteral("!") : QString()) + u'@' + QString::number(cell.Width);
        QCOMPARE(described.join(u'|'), cells);

        // The same cells as the "cells" role hands the view.
        const QVariantList roleCells = grid.data(grid.index(index), ResultGridModel::CellsRole).toList();
        QCOMPARE(roleCells.size(), qsizetype(line.size()));
        for (qsizetype i = 0; i < roleCells.size(); ++i)
            QCOMPARE(roleCells[i].value<CellViewModel>(), line[std::size_t(i)]);
    }

    void titles_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("kept");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("title");
        QTest::newRow("no rows") << "en_US" << 0 << 0 << 0 << "Result 1: 0 rows";
        QTest::newRow("one row") << "en_US" << 1 << 1 << 1 << "Result 2: 1 row";
        QTest::newRow("all kept") << "en_US" << 0 << 3 << 3 << "Result 1: 3 rows";
        QTest::newRow("capped") << "en_US" << 1 << 1000 << 5000 << "Result 2: 5,000 rows, the first 1,000 shown";
        QTest::newRow("capped in German") << "de_DE" << 0 << 1000 << 5000 << "Result 1: 5,000 rows, the first 1.000 shown";
        QTest::newRow("position in a German culture") << "de_DE" << 1233 << 1 << 1 << "Result 1234: 1 row";
    }

    void titles()
    {
        QFETCH(QString, locale);
        QFETCH(int, position);
        QFETCH(int, kept);
        QFETCH(int, total);
        QFETCH(QString, title);
        QLocale::setDefault(QLocale(locale));
        std::vector<RunRow> rows(static_cast<std::size_t>(kept), RunRow{RunCell(QStringLiteral("1"))});
        const ResultSetViewModel set(resultSet({"n"}, std::move(rows), total), position);
        QCOMPARE(set.Title(), title);
        QCOMPARE(set.Rows().size(), kept);
    }

    void messageTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<std::optional<std::int32_t>>("line");
        QTest::addColumn<std::optional<std::int32_t>>("number");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("hasLine");
        QTest::addColumn<QString>("lineText");

        const std::optional<std::int32_t> none;
        QTest::newRow("error with number and line")
            << "Invalid object name 'x'." << true << std::optional(12) << std::optional(208)
            << "(208) Invalid object name 'x'." << true << "Line 12";
        QTest::newRow("error without a number") << "Boom" << true << std::optional(3) << none << "Boom" << true
                                                << "Line 3";
        QTest::newRow("error without a line") << "Boom" << true << none << std::optional(50000)
                                              << "(50000) Boom" << false << "";
        QTest::newRow("information with a number")
            << "Changed database context." << false << none << std::optional(5701) << "Changed database context."
            << false << "";
        QTest::newRow("information with a line") << "(1 row affected)" << false << std::optional(7) << none
                                                 << "(1 row affected)" << false << "Line 7";
        QTest::newRow("several lines") << "  first line\r\n\r\n   second  \n\n third\n" << true << std::optional(1234)
                                       << std::optional(1234) << "(1234) first line second third" << true
                                       << "Line 1234";
    }

    void messageTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, isError);
        QFETCH(std::optional<std::int32_t>, line);
        QFETCH(std::optional<std::int32_t>, number);
        QFETCH(QString, shown);
        QFETCH(bool, hasLine);
        QFETCH(QString, lineText);
        for (const char *locale : {"en_US", "de_DE"}) {
            QLocale::setDefault(QLocale(QLatin1String(locale)));
            const MessageViewModel message(RunMessage(text, isError, line, number), {});
            QCOMPARE(message.Text(), shown);
            QCOMPARE(message.IsError(), isError);
            QCOMPARE(message.HasLine(), hasLine);
            QCOMPARE(message.LineText(), lineText);
            QCOMPARE(message.Message().Text(), text);
        }
    }

    void oneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("blank lines only") << " \r\n\n\t\n" << "";
        QTest::newRow("one line") << "  a  b  " << "a  b";
        QTest::newRow("windows and unix line ends") << "a\r\nb\nc" << "a b c";
        QTest::newRow("a lone carriage return stays") << "a\rb" << "a\rb";
        QTest::newRow("final line feed") << "done\n" << "done";
    }

    void oneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QCOMPARE(MessageViewModel::OneLine(text), line);
    }

    void goToLineFollowsTheKnownLine()
    {
        QList<std::int32_t> asked;
        const auto goToLine = [&asked](std::int32_t line) { asked << line; };

        MessageViewModel information(RunMessage(QStringLiteral("note"), false, 7), goToLine);
        QVERIFY(!information.HasLine());
        information.goToLineCommand();
        information.goToLineCommand();
        QCOMPARE(asked, (QList<std::int32_t>{7, 7}));

        MessageViewModel lineless(RunMessage(QStringLiteral("x"), true, std::nullopt, 208), goToLine);
        lineless.goToLineCommand();
        QCOMPARE(asked.size(), 2);

        MessageViewModel noCallback(RunMessage(QStringLiteral("x"), true, 4), {});
        noCallback.goToLineCommand();
    }

    void databaseStates_data()
    {
        QTest::addColumn<RunState>("state");
        QTest::addColumn<bool>("withSets");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QString>("stateText");
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("tipIsError");

        const std::optional<QString> none;
        QTest::newRow("succeeded with sets") << RunState::Succeeded << true << none << "succeeded" << 1 << false;
        QTest::newRow("succeeded without sets") << RunState::Succeeded << false << none << "succeeded" << 0 << false;
        QTest::newRow("failed") << RunState::Failed << true << std::optional<QString>("Invalid column name 'x'.")
                                << "failed" << 0 << true;
        QTest::newRow("failed without an error text") << RunState::Failed << false << none << "failed" << 0 << false;
        QTest::newRow("stopped with a set") << RunState::Stopped << true
                                            << std::optional<QString>("The run was stopped.") << "stopped" << 0 << true;
        QTest::newRow("not run") << RunState::NotRun << false << none << "not run" << 0 << false;
    }

    void databaseStates()
    {
        QFETCH(RunState, state);
        QFETCH(bool, withSets);
        QFETCH(std::optional<QString>, error);
        QFETCH(QString, stateText);
        QFETCH(int, tab);
        QFETCH(bool, tipIsError);

        std::vector<RunResultSet> sets;
        if (withSets)
            sets.push_back(resultSet({"n"}, {RunRow{RunCell(QStringLiteral("1"))}}));
        const DatabaseRun run = databaseRun(state, {}, std::move(sets), error);
        ResultDatabaseViewModel database(run, {});

        QCOMPARE(database.Name(), QStringLiteral("Sales"));
        QCOMPARE(database.Server(), QStringLiteral("on sql01"));
        QCOMPARE(database.StateText(), stateText);
        QCOMPARE(database.IsSucceeded(), state == RunState::Succeeded);
        QCOMPARE(database.IsFailed(), state == RunState::Failed);
        QCOMPARE(database.IsStopped(), state == RunState::Stopped);
        QCOMPARE(database.Outcome(), RunReport::Outcome(run));
        QVERIFY(!database.Outcome().isEmpty());
        QCOMPARE(database.Tip(), tipIsError ? *error : database.Outcome());
        QCOMPARE(database.Tab(), tab);
        QCOMPARE(database.HasResultSets(), withSets);
        QCOMPARE(database.Run(), run);
    }

    void databaseListsAndHeaders()
    {
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        std::vector<RunMessage> messages;
        for (int i = 0; i < 1234; ++i)
            messages.emplace_back(QStringLiteral("m%1").arg(i), i == 5, i == 5 ? std::optional(40) : std::nullopt, 208);
        std::vector<RunResultSet> sets{resultSet({"a"}, {}), resultSet({"b"}, {RunRow{RunCell()}}, 5)};
        QList<std::int32_t> asked;
        ResultDatabaseViewModel database(databaseRun(RunState::Succeeded, std::move(messages), std::move(sets)),
                                         [&asked](std::int32_t line) { asked << line; });

        QCOMPARE(database.MessagesHeader(), QStringLiteral("Messages (1.234)"));
        QCOMPARE(database.ResultsHeader(), QStringLiteral("Results (2)"));
        QVERIFY(database.HasMessages());

        const QList<MessageViewModel *> &shown = database.Messages();
        QCOMPARE(shown.size(), 1234);
        QCOMPARE(shown[0]->Text(), QStringLiteral("m0"));
        QCOMPARE(shown[5]->Text(), QStringLiteral("(208) m5"));
        QCOMPARE(shown[0]->parent(), &database);
        QCOMPARE(&database.Messages(), &shown);
        shown[5]->GoToLine();
        QCOMPARE(asked, QList<std::int32_t>{40});

        const QList<ResultSetViewModel *> &resultSets = database.ResultSets();
        QCOMPARE(resultSets.size(), 2);
        QCOMPARE(resultSets[0]->Title(), QStringLiteral("Result 1: 0 rows"));
        QCOMPARE(resultSets[1]->Title(), QStringLiteral("Result 2: 5 rows, the first 1 shown"));
        QCOMPARE(resultSets[1]->parent(), &database);

        // The lists QML reads hold the same view models.
        auto *messageModel = database.property("messages").value<QAbstractListModel *>();
        QVERIFY(messageModel);
        QCOMPARE(database.property("messages").value<QAbstractListModel *>(), messageModel);
        QCOMPARE(messageModel->rowCount(), 1234);
        QCOMPARE(messageModel->roleNames().value(ViewModelListModel::ItemRole), QByteArray("item"));
        QCOMPARE(messageModel->data(messageModel->index(5), ViewModelListModel::ItemRole).value<QObject *>(),
                 shown[5]);
        QVERIFY(!messageModel->data(messageModel->index(1234), ViewModelListModel::ItemRole).isValid());
        auto *setModel = qobject_cast<ViewModelListModel *>(database.property("resultSets").value<QAbstractListModel *>());
        QVERIFY(setModel);
        QCOMPARE(setModel->Count(), 2);
        QCOMPARE(setModel->at(1), resultSets[1]);
        QVERIFY(!setModel->at(2));
        QVERIFY(!setModel->at(-1));
    }

    void emptyDatabaseHeaders()
    {
        ResultDatabaseViewModel database(databaseRun(RunState::NotRun), {});
        QCOMPARE(database.MessagesHeader(), QStringLiteral("Messages (0)"));
        QCOMPARE(database.ResultsHeader(), QStringLiteral("Results (0)"));
        QVERIFY(!database.HasMessages());
        QVERIFY(!database.HasResultSets());
        QVERIFY(database.Messages().isEmpty());
        QVERIFY(database.ResultSets().isEmpty());
    }

    void tabNotifiesOnlyRealChanges()
    {
        ResultDatabaseViewModel database(databaseRun(RunState::Failed), {});
        QSignalSpy changed(&database, &ResultDatabaseViewModel::tabChanged);
        database.SetTab(0);
        QCOMPARE(changed.count(), 0);
        QVERIFY(database.setProperty("tab", 1));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(database.Tab(), 1);
        database.SetTab(1);
        QCOMPARE(changed.count(), 1);
    }

    void scriptLinesMarkErrors()
    {
        const QString text = QStringLiteral("select 1\r\nselect x\n\nGO");
        const QList<ScriptLineViewModel> lines = ScriptLineViewModel::Lines(text, {2, 9});
        QCOMPARE(lines.size(), 4);
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines[i].Number, i + 1);
        QCOMPARE(lines[1].IsError, true);
        QCOMPARE(lines[0].IsError, false);
        QCOMPARE(lines[1].Line.Text(), QStringLiteral("select x"));
        QCOMPARE(lines[3].Line.PieceKind(0), SqlTokenKind::Keyword);
        QVERIFY(lines[2].Line.IsEmpty());
        QCOMPARE(ScriptLineViewModel::Lines(QString()).size(), 1);

        QCOMPARE(lines[0], lines[0]);
        QVERIFY(!(lines[0] == (ScriptLineViewModel{1, lines[0].Line, true})));
        QVERIFY(!(lines[0] == ScriptLineViewModel::Lines(text)[0]));
    }

    void errorLinesOfARun()
    {
        const RunResult result(
            SharedList<DatabaseRun>{
                databaseRun(RunState::Failed,
                            {RunMessage(QStringLiteral("a"), true, 4, 208), RunMessage(QStringLiteral("b"), false, 6),
                             RunMessage(QStringLiteral("c"), true)}),
                databaseRun(RunState::Failed,
                            {RunMessage(QStringLiteral("a"), true, 4, 208), RunMessage(QStringLiteral("d"), true, 9)}),
                databaseRun(RunState::Succeeded)},
            1);
        QCOMPARE(ScriptLineViewModel::ErrorLines(result), (QSet<std::int32_t>{4, 9}));
    }

    void scriptLineListModel()
    {
        ScriptLineListModel model;
        QSignalSpy counted(&model, &ScriptLineListModel::countChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QCOMPARE(model.rowCount(), 0);

        model.SetLines(ScriptLineViewModel::Lines(QStringLiteral("select 1\nx"), {2}));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.property("count").toInt(), 2);
        QCOMPARE(counted.count(), 1);
        QCOMPARE(reset.count(), 1);
        const QHash<int, QByteArray> roles = model.roleNames();
        const QModelIndex second = model.index(1);
        QCOMPARE(model.data(second, roles.key("number")).toInt(), 2);
        QCOMPARE(model.data(second, roles.key("isError")).toBool(), true);
        QCOMPARE(model.data(second, roles.key("line")).value<Desktop::Highlighting::SqlLine>(), model.Lines()[1].Line);
        QCOMPARE(model.data(second, Qt::DisplayRole).toString(), QStringLiteral("x"));
        QVERIFY(!model.data(model.index(2), roles.key("number")).isValid());

        // The same number of lines: a reset, but no count change.
        model.SetLines(ScriptLineViewModel::Lines(QStringLiteral("a\nb")));
        QCOMPARE(reset.count(), 2);
        QCOMPARE(counted.count(), 1);
    }

    void recordsCompareByValue()
    {
        QCOMPARE((CellViewModel{QStringLiteral("a"), false, 60}), (CellViewModel{QStringLiteral("a"), false, 60}));
        QVERIFY(!((CellViewModel{QStringLiteral("NULL"), true, 60}) == (CellViewModel{QStringLiteral("NULL"), false, 60})));
        QCOMPARE((ColumnViewModel{QStringLiteral("a"), 60}), (ColumnViewModel{QStringLiteral("a"), 60}));
        QVERIFY(!((ColumnViewModel{QStringLiteral("a"), 60}) == (ColumnViewModel{QStringLiteral("a"), 61})));
        const SharedList<CellViewModel> cells{CellViewModel{QStringLiteral("a"), false, 60}};
        QCOMPARE(RowViewModel{cells}, RowViewModel{cells});
        QVERIFY(!(RowViewModel{cells} == RowViewModel{SharedList<CellViewModel>{CellViewModel{QStringLiteral("a"), false, 60}}}));
    }
};

TARNWELL_TEST_MAIN(ResultViewModelsTest)
#include "ResultViewModelsTest.moc"
