#include "app/results/ResultDatabaseViewModel.h"
#include "app/results/ScriptLineListModel.h"
#include "support/TestMain.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

using namespace Tarnwell::Fanwick;
using namespace Tarnwell::Fanwick::Desktop::Results;
using Tarnwell::Sql::SqlSignIn;
using Tarnwell::Sql::SqlTarget;

namespace {

// What the run pane reads of one database's result, through the same kinds of bindings
// and delegates: list models with their roles, view models and their value records.
const char *const DatabaseQml = R"(
import QtQml
import QtQml.Models
QtObject {
    required property QtObject database
    readonly property string name: database.name
    readonly property string server: database.server
    readonly property string header: database.messagesHeader
    readonly property bool failed: database.isFailed
    readonly property int messageCount: database.messages.count
    readonly property int setCount: database.resultSets.count
    property Instantiator messageItems: Instantiator {
        model: database.messages
        delegate: QtObject {
            required property QtObject item
            readonly property string text: item.text
            readonly property string lineText: item.lineText
            readonly property bool hasLine: item.hasLine
            readonly property bool isError: item.isError
            function go() { item.goToLineCommand() }
        }
    }
    property Instantiator setItems: Instantiator {
        model: database.resultSets
        delegate: QtObject {
            required property QtObject item
            readonly property string title: item.title
            readonly property int columnCount: item.columns.length
            readonly property string firstColumn: item.columns[0].name
            readonly property real firstWidth: item.columns[0].width
            property Instantiator rows: Instantiator {
                model: item.rows
                delegate: QtObject {
                    required property var cells
                    readonly property string first: cells[0].text
                    readonly property bool firstIsNull: cells[0].isNull
                    readonly property real firstWidth: cells[0].width
                    readonly property int count: cells.length
                }
            }
        }
    }
    function showMessages() { database.tab = 0 }
}
)";

const char *const LinesQml = R"(
import QtQml
import QtQml.Models
Instantiator {
    delegate: QtObject {
        required property int number
        required property var line
        required property bool isError
        readonly property string rich: line.richText({ keyword: "#0000ff" })
    }
}
)";

std::unique_ptr<QObject> create(QQmlEngine &engine, const char *qml, const QVariantMap &properties)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    if (!object)
        qWarning().noquote() << component.errorString();
    return object;
}

QObject *objectAt(QObject *instantiator, int index)
{
    QObject *object = nullptr;
    QMetaObject::invokeMethod(instantiator, "objectAt", Q_RETURN_ARG(QObject *, object), Q_ARG(int, index));
    return object;
}

}

class ResultViewsQmlTest : public QObject
{
    Q_OBJECT

private slots:
    void qmlReadsADatabaseResult()
    {
        std::vector<RunRow> rows{RunRow{RunCell(), RunCell(QStringLiteral("x"))},
                                 RunRow{RunCell(QString(20, u'v')), RunCell(QStringLiteral("y"))}};
        const RunResultSet set(SharedList<QString>{QStringLiteral("Name"), QStringLiteral("V")},
                               SharedList<RunRow>(std::move(rows)), 2);
        const DatabaseRun run(SqlTarget(QStringLiteral("sql01"), QStringLiteral("Sales"), SqlSignIn::Windows, false),
                              RunState::Failed,
                              SharedList<RunMessage>{RunMessage(QStringLiteral("Invalid\r\n name"), true, 12, 208),
                                                     RunMessage(QStringLiteral("note"), false)},
                              SharedList<RunResultSet>{set}, 0, 1, 10, QStringLiteral("Invalid name"), true);
        QList<std::int32_t> asked;
        ResultDatabaseViewModel database(run, [&asked](std::int32_t line) { asked << line; });

        QQmlEngine engine;
        const auto view = create(engine, DatabaseQml, {{QStringLiteral("database"), QVariant::fromValue<QObject *>(&database)}});
        QVERIFY(view);
        QCOMPARE(view->property("name").toString(), QStringLiteral("Sales"));
        QCOMPARE(view->property("server").toString(), QStringLiteral("on sql01"));
        QCOMPARE(view->property("header").toString(), QStringLiteral("Messages (2)"));
        QCOMPARE(view->property("failed").toBool(), true);
        QCOMPARE(view->property("messageCount").toInt(), 2);
        QCOMPARE(view->property("setCount").toInt(), 1);

        auto *messageItems = view->property("messageItems").value<QObject *>();
        QCOMPARE(messageItems->property("count").toInt(), 2);
        QObject *first = objectAt(messageItems, 0);
        QVERIFY(first);
        QCOMPARE(first->property("text").toString(), QStringLiteral("(208) Invalid name"));
        QCOMPARE(first->property("lineText").toString(), QStringLiteral("Line 12"));
        QCOMPARE(first->property("hasLine").toBool(), true);
        QCOMPARE(objectAt(messageItems, 1)->property("hasLine").toBool(), false);
        QMetaObject::invokeMethod(first, "go");
        QCOMPARE(asked, QList<std::int32_t>{12});

        auto *setItems = view->property("setItems").value<QObject *>();
        QObject *shownSet = objectAt(setItems, 0);
        QVERIFY(shownSet);
        QCOMPARE(shownSet->property("title").toString(), QStringLiteral("Result 1: 2 rows"));
        QCOMPARE(shownSet->property("columnCount").toInt(), 2);
        QCOMPARE(shownSet->property("firstColumn").toString(), QStringLiteral("Name"));
        QCOMPARE(shownSet->property("firstWidth").toDouble(), 166.0);
        auto *rowItems = shownSet->property("rows").value<QObject *>();
        QCOMPARE(rowItems->property("count").toInt(), 2);
        QObject *firstRow = objectAt(rowItems, 0);
        QCOMPARE(firstRow->property("first").toString(), QStringLiteral("NULL"));
        QCOMPARE(firstRow->property("firstIsNull").toBool(), true);
        QCOMPARE(firstRow->property("firstWidth").toDouble(), 166.0);
        QCOMPARE(firstRow->property("count").toInt(), 2);
        QCOMPARE(objectAt(rowItems, 1)->property("firstIsNull").toBool(), false);

        database.SetTab(1);
        QMetaObject::invokeMethod(view.get(), "showMessages");
        QCOMPARE(database.Tab(), 0);
    }

    void qmlReadsScriptLines()
    {
        ScriptLineListModel model;
        model.SetLines(ScriptLineViewModel::Lines(QStringLiteral("select <x>\nGO"), {2}));
        QQmlEngine engine;
        const auto view = create(engine, LinesQml, {{QStringLiteral("model"), QVariant::fromValue<QObject *>(&model)}});
        QVERIFY(view);
        QCOMPARE(view->property("count").toInt(), 2);
        QObject *first = objectAt(view.get(), 0);
        QCOMPARE(first->property("number").toInt(), 1);
        QCOMPARE(first->property("isError").toBool(), false);
        QCOMPARE(first->property("rich").toString(),
                 QStringLiteral("<span style=\"white-space:pre\"><span style=\"color:#0000ff\">select</span> &lt;x&gt;</span>"));
        QCOMPARE(objectAt(view.get(), 1)->property("isError").toBool(), true);

        // A new script replaces every line.
        model.SetLines(ScriptLineViewModel::Lines(QStringLiteral("a")));
        QCOMPARE(view->property("count").toInt(), 1);
        QCOMPARE(objectAt(view.get(), 0)->property("isError").toBool(), false);
    }
};

TARNWELL_GUI_TEST_MAIN(ResultViewsQmlTest)
#include "ResultViewsQmlTest.moc"
