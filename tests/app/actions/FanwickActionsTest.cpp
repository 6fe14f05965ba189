#include "app/actions/FanwickActions.h"

#include "app/actions/ActionsDesk.h"
#include "app/run/RunViewModel.h"
#include "core/TarnwellPaths.h"
#include "runner/RunReport.h"
#include "support/AwaitTask.h"
#include "support/TestMain.h"
#include "support/tds/TdsTestServer.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

using namespace Tarnwell::Assistant;
using namespace Tarnwell::Fanwick;
using namespace Tarnwell::Fanwick::Desktop::Actions;
using namespace Tarnwell::Fanwick::Desktop::Lists;
using namespace Tarnwell::Fanwick::Desktop::ViewModels;
using namespace Tarnwell::Sql;
using namespace Tarnwell::Testing;

namespace {

const QString NoList = QStringLiteral("No list is picked. Ask the user to pick one in the Lists list first.");

boost::json::object Object(const char *json)
{
    return boost::json::parse(json).as_object();
}

SqlTarget Windows(const QString &server, const QString &database)
{
    return SqlTarget(server, database, SqlSignIn::Windows, false);
}

RunResultSet Set(int columns, int rows)
{
    std::vector<QString> names;
    for (int column = 0; column < columns; ++column)
        names.push_back(QStringLiteral("c%1").arg(column + 1));
    std::vector<RunRow> kept;
    for (int row = 0; row < rows; ++row) {
        RunRow cells;
        for (int column = 0; column < columns; ++column)
            cells.push_back(column == 1 ? std::nullopt : std::optional<QString>(QString::number(row + 1)));
        kept.push_back(cells);
    }
    return RunResultSet(SharedList<QString>(names), SharedList<RunRow>(kept), rows);
}

DatabaseRun Ran(const QString &server, const QString &database, std::vector<RunMessage> messages = {},
                std::vector<RunResultSet> sets = {})
{
    return DatabaseRun(Windows(server, database), RunState::Succeeded, SharedList<RunMessage>(std::move(messages)),
                       SharedList<RunResultSet>(std::move(sets)), 0, 1, 100, std::nullopt, false);
}

}

class FanwickActionsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ActionsDesk> m_desk;
    std::unique_ptr<TdsTestServer> m_server;

    QString Server() const { return QStringLiteral("127.0.0.1,%1").arg(m_server->port()); }

    SqlTarget Login(const QString &database, const QString &server = {}) const
    {
        return SqlTarget(server.isEmpty() ? Server() : server, database, SqlSignIn::SqlLogin, true,
                         QStringLiteral("app"));
    }

    void KnowPassword(const QString &server = {})
    {
        m_desk->passwords.Set(server.isEmpty() ? Server() : server, QStringLiteral("app"),
                              Tarnwell::Core::SecretText::fromQString(QStringLiteral("Right-Pa55")), false);
    }

    SavedList List(std::vector<SqlTarget> targets, std::optional<QString> script = std::nullopt,
                   const QString &name = QStringLiteral("Sales"))
    {
        return SavedList(name).WithDatabases(SharedList<SqlTarget>(std::move(targets))).WithScript(std::move(script));
    }

    QString Call(RunViewModel *run, const QString &name, const QString &arguments = QStringLiteral("{}"))
    {
        return awaitTask(FanwickActions::RunAsync(run, m_desk->lists, AssistantCall{QStringLiteral("c1"), name, arguments},
                                                  {}));
    }

    static QString ReadFile(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("<missing>");
        return QString::fromUtf8(file.readAll());
    }

private slots:
    void init()
    {
        m_desk = std::make_unique<ActionsDesk>();
        m_server = std::make_unique<TdsTestServer>();
        m_server->addLogin(QStringLiteral("app"), QStringLiteral("Right-Pa55"));
        m_server->addBatch(QStringLiteral("SELECT id, name FROM dbo.Customers"),
                           TdsResponse().info(0, QStringLiteral("Reading customers")).rows(
                               {{TdsColumn::integer(QStringLiteral("id")), TdsColumn::nVarChar(QStringLiteral("name"), 50)},
                                {{1, QStringLiteral("Ada")}, {2, nullptr}, {3, QStringLiteral("Cy")}}}));
        m_server->addBatch(QStringLiteral("UPDATE dbo.Customers SET name = name"), TdsResponse().rowsAffected(3));
        m_server->start();
    }

    void cleanup()
    {
        m_server.reset();
        m_desk.reset();
    }

    void offersTheSixActionsInOrder()
    {
        const auto &offered = *FanwickActions::Offered();
        QCOMPARE(offered.size(), 6);
        const QStringList names{QStringLiteral("list_databases"), QStringLiteral("read_script"),
                                QStringLiteral("set_options"),    QStringLiteral("write_script"),
                                QStringLiteral("run_script"),     QStringLiteral("read_results")};
        for (int index = 0; index < offered.size(); ++index) {
            QCOMPARE(offered[index].Name, names[index]);
            QCOMPARE(offered[index].Changes, names[index] == u"run_script");
            // Compact JSON objects, the contract with the model.
            const boost::json::value schema = boost::json::parse(offered[index].Parameters.toStdString());
            QVERIFY(schema.is_object());
            QCOMPARE(QString::fromStdString(boost::json::serialize(schema)), offered[index].Parameters);
        }
        QCOMPARE(offered[0].Description, QStringLiteral("Lists every database of the list on show, with its server."));
        QCOMPARE(offered[1].Parameters, QStringLiteral("{\"type\":\"object\",\"properties\":{}}"));
        QCOMPARE(offered[3].Parameters,
                 QStringLiteral("{\"type\":\"object\",\"properties\":{\"name\":{\"type\":\"string\",\"description\":\"The file's name, such as fix-customers.sql.\"},\"text\":{\"type\":\"string\",\"description\":\"The T-SQL, with GO between batches.\"}},\"required\":[\"name\",\"text\"]}"));
        QCOMPARE(offered[4].Description,
                 QStringLiteral("Runs the list's script on every database of the list, as the Run button does. The app "
                                "asks the user first when the script may change something."));
        // One list for every record, so the conversation can compare them.
        QCOMPARE(FanwickActions::Offered(), FanwickActions::Offered());
        const auto actions = FanwickActions::Create([] { return nullptr; }, m_desk->lists);
        QCOMPARE(actions.Offered, FanwickActions::Offered());
    }

    void withoutAListEveryCallGivesTheNoListText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("arguments");
        QTest::newRow("list") << QStringLiteral("list_databases") << QStringLiteral("{}");
        QTest::newRow("malformed") << QStringLiteral("write_script") << QStringLiteral("{\"name\":");
        QTest::newRow("unknown") << QStringLiteral("drop_everything") << QString();
    }

    void withoutAListEveryCallGivesTheNoListText()
    {
        QFETCH(QString, name);
        QFETCH(QString, arguments);
        const auto actions = FanwickActions::Create([] { return nullptr; }, m_desk->lists);
        QCOMPARE(awaitTask(actions.Run(AssistantCall{QStringLiteral("c"), name, arguments}, {})), NoList);
    }

    void unknownNamesAndMalformedArguments()
    {
        RunViewModel run(m_desk->services, List({}));
        QCOMPARE(Call(&run, QStringLiteral("List_Databases")), QStringLiteral("There is no action called List_Databases."));
        QCOMPARE(Call(&run, QStringLiteral("read-script")), QStringLiteral("There is no action called read-script."));
        bool failed = false;
        try {
            Call(&run, QStringLiteral("set_options"), QStringLiteral("{\"at_a_time\": 3"));
        } catch (const Tarnwell::Core::Exception &error) {
            failed = true;
            QVERIFY2(error.message().startsWith(QStringLiteral("The action's arguments are not valid JSON")),
                     qPrintable(error.message()));
        }
        QVERIFY(failed);
        QVERIFY(!run.List().Options().StopOnFirstError());
    }

    void argumentsThatAreNoObjectReadAsEmpty_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::newRow("null") << QStringLiteral("null");
        QTest::newRow("array") << QStringLiteral("[{\"at_a_time\":2}]");
        QTest::newRow("number") << QStringLiteral("7");
        QTest::newRow("blank") << QStringLiteral("  ");
    }

    void argumentsThatAreNoObjectReadAsEmpty()
    {
        QFETCH(QString, arguments);
        RunViewModel run(m_desk->services, List({}));
        QCOMPARE(Call(&run, QStringLiteral("set_options"), arguments),
                 QStringLiteral("Not changed: give at least one option to change."));
        QCOMPARE(Call(&run, QStringLiteral("write_script"), arguments),
                 QStringLiteral("Not written: give the file's name and the script's text."));
    }

    void argumentReaders_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QVariant>("flag");
        QTest::addColumn<QVariant>("number");
        QTest::addColumn<QVariant>("text");
        const QVariant none;
        QTest::newRow("true") << "true" << QVariant(true) << none << none;
        QTest::newRow("string TRUE") << "\" TRUE \"" << QVariant(true) << none << QVariant(QStringLiteral("TRUE"));
        QTest::newRow("string false") << "\"False\"" << QVariant(false) << none << QVariant(QStringLiteral("False"));
        QTest::newRow("yes") << "\"yes\"" << none << none << QVariant(QStringLiteral("yes"));
        QTest::newRow("one") << "1" << none << QVariant(1) << none;
        QTest::newRow("negative string") << "\" -12 \"" << none << QVariant(-12) << QVariant(QStringLiteral("-12"));
        QTest::newRow("plus string") << "\"+7\"" << none << QVariant(7) << QVariant(QStringLiteral("+7"));
        QTest::newRow("whole double") << "30.0" << none << QVariant(30) << none;
        QTest::newRow("fraction") << "2.5" << none << none << none;
        QTest::newRow("fraction string") << "\"2.5\"" << none << none << QVariant(QStringLiteral("2.5"));
        QTest::newRow("too big") << "2147483648" << none << none << none;
        QTest::newRow("smallest") << "-2147483648" << none << QVariant(-2147483647 - 1) << none;
        QTest::newRow("null") << "null" << none << none << none;
        QTest::newRow("blank string") << "\"   \"" << none << none << none;
        QTest::newRow("object") << "{\"a\":1}" << none << none << none;
    }

    void argumentReaders()
    {
        QFETCH(QString, json);
        QFETCH(QVariant, flag);
        QFETCH(QVariant, number);
        QFETCH(QVariant, text);
        const boost::json::object arguments = Object(("{\"k\":" + json.toStdString() + "}").c_str());
        const auto readFlag = FanwickActions::Flag(arguments, "k");
        const auto readNumber = FanwickActions::Number(arguments, "k");
        const auto readText = FanwickActions::Text(arguments, "k");
        QCOMPARE(readFlag ? QVariant(*readFlag) : QVariant(), flag);
        QCOMPARE(readNumber ? QVariant(*readNumber) : QVariant(), number);
        QCOMPARE(readText ? QVariant(*readText) : QVariant(), text);
        // Keys are matched exactly.
        QVERIFY(!FanwickActions::Flag(arguments, "K"));
    }

    void listDatabases()
    {
        RunViewModel empty(m_desk->services, List({}, std::nullopt, QStringLiteral("Empty")));
        QCOMPARE(Call(&empty, QStringLiteral("list_databases")),
                 QStringLiteral("The list Empty has no databases yet. Ask the user to add some."));
        RunViewModel run(m_desk->services, List({Windows(QStringLiteral("srv1"), QStringLiteral("Sales")),
                                                 Windows(QStringLiteral("srv2"), QStringLiteral("Sales"))}));
        QCOMPARE(Call(&run, QStringLiteral("list_databases")), QStringLiteral("Sales on srv1\nSales on srv2"));
        QCOMPARE(FanwickActions::DatabasesText(run), QStringLiteral("the list Sales: Sales on srv1, Sales on srv2"));
        QCOMPARE(FanwickActions::DatabasesText(empty), QStringLiteral("the list Empty, with no databases yet"));
    }

    void readScript_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("crlf") << QStringLiteral("SELECT 1\r\nGO\r\n")
                              << QStringLiteral("Script s.sql:\n    1  SELECT 1\n    2  GO\n    3  ");
        QTest::newRow("empty") << QString() << QStringLiteral("Script s.sql:\n    1  ");
        QTest::newRow("lone cr kept inside") << QStringLiteral("a\rb") << QStringLiteral("Script s.sql:\n    1  a\rb");
    }

    void readScript()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        RunViewModel run(m_desk->services, List({}, m_desk->Script(text)));
        QCOMPARE(Call(&run, QStringLiteral("read_script")), expected);
    }

    void readScriptWithoutOrWithAGoneScript()
    {
        RunViewModel none(m_desk->services, List({}));
        QCOMPARE(Call(&none, QStringLiteral("read_script")),
                 QStringLiteral("The list has no script yet. Ask the user to open one, or use write_script."));
        QVERIFY(!FanwickActions::ScriptText(none));
        RunViewModel gone(m_desk->services, List({}, m_desk->folder.filePath(QStringLiteral("gone.sql"))));
        QCOMPARE(Call(&gone, QStringLiteral("read_script")), QStringLiteral("Could not read gone.sql."));
        QVERIFY(!FanwickActions::ScriptText(gone));
    }

    void aLongScriptIsCut()
    {
        QString text;
        for (int line = 0; text.size() < 20000; ++line)
            text += QStringLiteral("SELECT %1 AS n;\n").arg(line);
        RunViewModel run(m_desk->services, List({}, m_desk->Script(text)));
        const QString read = Call(&run, QStringLiteral("read_script"));
        const QString cut = QStringLiteral("\n(cut here, as it was too long)");
        QCOMPARE(read.size(), 16384 + cut.size());
        QVERIFY(read.endsWith(cut));
        QVERIFY(read.startsWith(QStringLiteral("Script s.sql:\n    1  SELECT 0 AS n;\n    2  SELECT 1 AS n;")));
        const QString context = *FanwickActions::ScriptText(run);
        QCOMPARE(context, QStringLiteral("Script s.sql:\n") + text.left(6000) + cut);
    }

    void setOptions_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("transaction");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("atATime");
        const QString unchanged = QStringLiteral("script s.sql; no transaction, carries on after an error, timeout none, 4 at a time");
        QTest::newRow("strings") << "{\"at_a_time\":\"8\",\"stop_on_first_error\":\"TRUE\"}"
                                 << QStringLiteral("Changed. Now: script s.sql; no transaction, stops on the first error, timeout none, 8 at a time")
                                 << false << true << 0 << 8;
        QTest::newRow("all") << "{\"transaction_per_database\":true,\"stop_on_first_error\":false,\"timeout_seconds\":30,\"at_a_time\":1}"
                             << QStringLiteral("Changed. Now: script s.sql; one transaction per database, carries on after an error, timeout 30 seconds, 1 at a time")
                             << true << false << 30 << 1;
        QTest::newRow("clamped timeout") << "{\"timeout_seconds\":100000}"
                                         << QStringLiteral("Changed. Now: script s.sql; no transaction, carries on after an error, timeout 86400 seconds, 4 at a time")
                                         << false << false << 86400 << 4;
        QTest::newRow("zero at a time") << "{\"at_a_time\":0,\"timeout_seconds\":10}"
                                        << QStringLiteral("Not changed: at a time is from 1 to 32.") << false << false << 0 << 4;
        QTest::newRow("33 at a time") << "{\"at_a_time\":33}" << QStringLiteral("Not changed: at a time is from 1 to 32.")
                                      << false << false << 0 << 4;
        QTest::newRow("negative timeout") << "{\"timeout_seconds\":-1,\"stop_on_first_error\":true}"
                                          << QStringLiteral("Not changed: the timeout is in seconds, 0 for no limit.")
                                          << false << false << 0 << 4;
        QTest::newRow("fraction only") << "{\"timeout_seconds\":1.5}"
                                       << QStringLiteral("Not changed: give at least one option to change.") << false
                                       << false << 0 << 4;
        QTest::newRow("unknown keys") << "{\"Stop_On_First_Error\":true}"
                                      << QStringLiteral("Not changed: give at least one option to change.") << false
                                      << false << 0 << 4;
        Q_UNUSED(unchanged);
    }

    void setOptions()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, answer);
        QFETCH(bool, transaction);
        QFETCH(bool, stop);
        QFETCH(int, timeout);
        QFETCH(int, atATime);
        RunViewModel run(m_desk->services, List({}, m_desk->Script(QStringLiteral("SELECT 1"))));
        QCOMPARE(Call(&run, QStringLiteral("set_options"), arguments), answer);
        const RunOptions options = run.Options();
        QCOMPARE(options.TransactionPerDatabase(), transaction);
        QCOMPARE(options.StopOnFirstError(), stop);
        QCOMPARE(options.TimeoutSeconds(), timeout);
        QCOMPARE(options.AtATime(), atATime);
        // What was changed is saved with the list.
        if (answer.startsWith(QStringLiteral("Changed."))) {
            QCOMPARE(m_desk->lists.Lists().size(), 1);
            QCOMPARE(m_desk->lists.Lists().first().Options(), options);
        }
    }

    void setOptionsThatCannotBeSavedSaySo()
    {
        RunViewModel run(m_desk->services, List({}, m_desk->Script(QStringLiteral("SELECT 1"))));
        // The lists file cannot be replaced once a folder stands in its place.
        QVERIFY(QDir().mkpath(m_desk->lists.Path()));
        const QString answer = Call(&run, QStringLiteral("set_options"), QStringLiteral("{\"at_a_time\":2}"));
        QVERIFY2(answer.startsWith(QStringLiteral("Changed on screen only, not saved with the list. Could not save the list: ")),
                 qPrintable(answer));
        QVERIFY(!answer.contains(QStringLiteral("Changed. Now")));
    }

    void writeScriptNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << QStringLiteral("fix-customers.sql") << QStringLiteral("fix-customers.sql");
        QTest::newRow("no extension") << QStringLiteral("fix") << QStringLiteral("fix.sql");
        QTest::newRow("parent steps") << QStringLiteral("../../etc/cron.d/evil") << QStringLiteral("evil.sql");
        QTest::newRow("windows folders") << QStringLiteral("C:\\Windows\\x.sql") << QStringLiteral("x.sql");
        QTest::newRow("colon and capitals") << QStringLiteral("a:b.SQL") << QStringLiteral("a_b.SQL");
        QTest::newRow("refused characters") << QStringLiteral("a*b?c|d<e>\"f\u0001") << QStringLiteral("a_b_c_d_e__f_.sql");
        QTest::newRow("dots only") << QStringLiteral("..") << QStringLiteral("...sql");
        QTest::newRow("device") << QStringLiteral("CON") << QString();
        QTest::newRow("device with extension") << QStringLiteral("nul.sql") << QString();
        QTest::newRow("device port") << QStringLiteral("folder/com1.txt") << QString();
        QTest::newRow("folder only") << QStringLiteral("scripts/") << QString();
        QTest::newRow("console-like word") << QStringLiteral("console") << QStringLiteral("console.sql");
    }

    void writeScriptNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        QCOMPARE(FanwickActions::ScriptFileName(name).value_or(QString()), fileName);
    }

    void writeScriptKeepsTheFileAndMakesItTheListsScript()
    {
        RunViewModel run(m_desk->services, List({Login(QStringLiteral("db"))}));
        const QString folder = FanwickActions::ScriptsFolder();
        QCOMPARE(folder, QDir(m_desk->dataFolder.appDataFolder()).filePath(QStringLiteral("fanwick-scripts")));
        const QString answer = Call(&run, QStringLiteral("write_script"),
                                    QStringLiteral("{\"name\":\"../fix\",\"text\":\"  SELECT 1\\nGO\\nSELECT 2\\n  \"}"));
        QCOMPARE(answer, QStringLiteral("Wrote fix.sql to ") + QDir(folder).absolutePath()
                             + QStringLiteral(" and made it the list's script, shown in the app. It has 2 batches. Nothing has run."));
        const QString path = QDir(folder).filePath(QStringLiteral("fix.sql"));
        QCOMPARE(ReadFile(path), QStringLiteral("SELECT 1\nGO\nSELECT 2"));
        QCOMPARE(run.ScriptPath(), std::optional<QString>(path));
        QCOMPARE(run.ScriptLines().size(), 3);
        QCOMPARE(m_desk->lists.Lists().first().Script(), std::optional<QString>(path));
        QVERIFY(!QFileInfo::exists(QDir(m_desk->dataFolder.appDataFolder()).filePath(QStringLiteral("fix.sql"))));

        // A second write of the same name replaces the file.
        QVERIFY(Call(&run, QStringLiteral("write_script"), QStringLiteral("{\"name\":\"fix.sql\",\"text\":\"SELECT 3\"}"))
                    .endsWith(QStringLiteral("It has 1 batch. Nothing has run.")));
        QCOMPARE(ReadFile(path), QStringLiteral("SELECT 3"));
        QCOMPARE(run.ScriptLines().size(), 1);
    }

    void writeScriptRefusals_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("answer");
        QTest::newRow("blank text") << "{\"name\":\"a.sql\",\"text\":\" \\n\\t \"}"
                                    << QStringLiteral("Not written: give the file's name and the script's text.");
        QTest::newRow("no name") << "{\"text\":\"SELECT 1\"}"
                                 << QStringLiteral("Not written: give the file's name and the script's text.");
        QTest::newRow("number name") << "{\"name\":5,\"text\":\"SELECT 1\"}"
                                     << QStringLiteral("Not written: give the file's name and the script's text.");
        QTest::newRow("device name") << "{\"name\":\"aux\",\"text\":\"SELECT 1\"}"
                                     << QStringLiteral("Not written: aux cannot be a file's name. Give another, such as fix-customers.sql.");
        QTest::newRow("folder name") << "{\"name\":\"..\\\\\",\"text\":\"SELECT 1\"}"
                                     << QStringLiteral("Not written: ..\\ cannot be a file's name. Give another, such as fix-customers.sql.");
    }

    void writeScriptRefusals()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, answer);
        RunViewModel run(m_desk->services, List({}));
        QCOMPARE(Call(&run, QStringLiteral("write_script"), arguments), answer);
        QVERIFY(!run.ScriptPath());
        QVERIFY(!QFileInfo::exists(FanwickActions::ScriptsFolder()) || QDir(FanwickActions::ScriptsFolder()).isEmpty());
    }

    void writeScriptRefusesAHugeScript()
    {
        RunViewModel run(m_desk->services, List({}));
        const QString huge = QStringLiteral("SELECT 1;\n").repeated(1'000'000);
        QJsonObject arguments{{QStringLiteral("name"), QStringLiteral("huge")}, {QStringLiteral("text"), huge}};
        const QString json = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
        QCOMPARE(Call(&run, QStringLiteral("write_script"), json),
                 QStringLiteral("Not written: the script is longer than 1,000,000 characters. Write a shorter one."));
        QVERIFY(!run.ScriptPath());
        QVERIFY(!QFileInfo::exists(QDir(FanwickActions::ScriptsFolder()).filePath(QStringLiteral("huge.sql"))));
    }

    void writeScriptLeavesAnotherListsScriptAlone()
    {
        const QString other = QDir(FanwickActions::ScriptsFolder()).filePath(QStringLiteral("nightly.sql"));
        QVERIFY(QDir().mkpath(FanwickActions::ScriptsFolder()));
        {
            QFile file(other);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("DELETE FROM dbo.Log");
        }
        m_desk->lists.Save(List({}, other, QStringLiteral("Nightly")));
        RunViewModel run(m_desk->services, List({}, std::nullopt, QStringLiteral("Sales")));
        QCOMPARE(Call(&run, QStringLiteral("write_script"), QStringLiteral("{\"name\":\"NIGHTLY.sql\",\"text\":\"SELECT 1\"}")),
                 QStringLiteral("Wrote NIGHTLY.sql to ") + QDir(FanwickActions::ScriptsFolder()).absolutePath()
                     + QStringLiteral(" and made it the list's script, shown in the app. It has 1 batch. Nothing has run."));
        QCOMPARE(Call(&run, QStringLiteral("write_script"), QStringLiteral("{\"name\":\"nightly\",\"text\":\"SELECT 1\"}")),
                 QStringLiteral("Not written: nightly.sql is the script of the list Nightly. Give the file another name."));
        QCOMPARE(ReadFile(other), QStringLiteral("DELETE FROM dbo.Log"));

        // The list's own script may be written again.
        RunViewModel nightly(m_desk->services, m_desk->lists.Lists().first());
        QVERIFY(Call(&nightly, QStringLiteral("write_script"), QStringLiteral("{\"name\":\"nightly\",\"text\":\"SELECT 2\"}"))
                    .startsWith(QStringLiteral("Wrote nightly.sql")));
        QCOMPARE(ReadFile(other), QStringLiteral("SELECT 2"));
    }

    void writeScriptReplacesALinkRatherThanFollowingIt()
    {
        QVERIFY(QDir().mkpath(FanwickActions::ScriptsFolder()));
        const QString outside = m_desk->folder.filePath(QStringLiteral("outside.txt"));
        {
            QFile file(outside);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep");
        }
        const QString link = QDir(FanwickActions::ScriptsFolder()).filePath(QStringLiteral("linked.sql"));
        QVERIFY(QFile::link(outside, link));
        RunViewModel run(m_desk->services, List({}));
        QVERIFY(Call(&run, QStringLiteral("write_script"), QStringLiteral("{\"name\":\"linked.sql\",\"text\":\"SELECT 1\"}"))
                    .startsWith(QStringLiteral("Wrote linked.sql")));
        QCOMPARE(ReadFile(outside), QStringLiteral("keep"));
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(ReadFile(link), QStringLiteral("SELECT 1"));
    }

    void writeScriptThatCannotBeMadeTheListsScriptSaysSo()
    {
        RunViewModel run(m_desk->services, List({}));
        QVERIFY(QDir().mkpath(m_desk->lists.Path()));
        const QString answer =
            Call(&run, QStringLiteral("write_script"), QStringLiteral("{\"name\":\"fix\",\"text\":\"SELECT 1\"}"));
        QVERIFY2(answer.startsWith(QStringLiteral("Wrote fix.sql to ")), qPrintable(answer));
        QVERIFY2(answer.contains(QStringLiteral(", but it is not the list's script: Could not save the list: ")),
                 qPrintable(answer));
        QVERIFY(!answer.contains(QStringLiteral("Nothing has run")));
    }

    void writeScriptIntoAFolderThatIsAFile()
    {
        QVERIFY(QDir().mkpath(m_desk->dataFolder.appDataFolder()));
        {
            QFile blocker(FanwickActions::ScriptsFolder());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        RunViewModel run(m_desk->services, List({}));
        const QString answer =
            Call(&run, QStringLiteral("write_script"), QStringLiteral("{\"name\":\"fix\",\"text\":\"SELECT 1\"}"));
        QVERIFY2(answer.startsWith(QStringLiteral("Not written: ")), qPrintable(answer));
        QVERIFY(!run.ScriptPath());
    }

    void runScriptRefusals()
    {
        RunViewModel nothing(m_desk->services, List({}));
        QCOMPARE(Call(&nothing, QStringLiteral("run_script")),
                 QStringLiteral("Not run: the list has no script yet. Use write_script, or ask the user to open one."));
        RunViewModel noScript(m_desk->services, List({Login(QStringLiteral("db"))}));
        QCOMPARE(Call(&noScript, QStringLiteral("run_script")),
                 QStringLiteral("Not run: the list has no script yet. Use write_script, or ask the user to open one."));
        RunViewModel noDatabases(m_desk->services, List({}, m_desk->Script(QStringLiteral("SELECT 1"))));
        QCOMPARE(Call(&noDatabases, QStringLiteral("run_script")),
                 QStringLiteral("Not run: the list has no databases yet. Ask the user to add some."));
        QCOMPARE(Call(&noDatabases, QStringLiteral("read_results")),
                 QStringLiteral("Nothing has run yet. Use run_script first."));
    }

    void runScriptRunsAndReadsTheOutcome()
    {
        KnowPassword();
        RunViewModel run(m_desk->services,
                         List({Login(QStringLiteral("Sales")), Login(QStringLiteral("Stock"))},
                              m_desk->Script(QStringLiteral("SELECT id, name FROM dbo.Customers"))));
        const QString answer = Call(&run, QStringLiteral("run_script"));
        const QStringList lines = answer.split(QLatin1Char('\n'));
        // Each database's lines, the same for both, then the summary.
        QCOMPARE(lines.size() % 2, 1);
        const int half = int(lines.size() / 2);
        QVERIFY2(lines[0].startsWith(QStringLiteral("Sales on ") + Server() + QStringLiteral(": succeeded")), qPrintable(answer));
        QVERIFY2(lines[half].startsWith(QStringLiteral("Stock on ") + Server() + QStringLiteral(": succeeded")), qPrintable(answer));
        QVERIFY(lines.mid(1, half - 1).contains(QStringLiteral("  Reading customers")));
        const int header = int(lines.indexOf(QStringLiteral("  Result 1: 2 columns, 3 rows")));
        QVERIFY2(header > 0 && header < half, qPrintable(answer));
        QCOMPARE(lines.mid(header + 1, 4), (QStringList{QStringLiteral("    id | name"), QStringLiteral("    1 | Ada"),
                                                        QStringLiteral("    2 | NULL"), QStringLiteral("    3 | Cy")}));
        QCOMPARE(lines.last(), Tarnwell::Fanwick::RunReport::Summary(*run.LastRun()));
        QCOMPARE(FanwickActions::ResultLines(run), std::optional<QString>(answer));
        QVERIFY(FanwickActions::ScriptLine(run)->endsWith(QStringLiteral("; last run: ") + *run.Summary()));

        // One database's outcome, in another letter case; an unknown one.
        const QString one = Call(&run, QStringLiteral("read_results"), QStringLiteral("{\"database\":\"STOCK\"}"));
        QCOMPARE(one.split(QLatin1Char('\n')).size(), half);
        QVERIFY(one.startsWith(QStringLiteral("Stock on ")));
        QCOMPARE(Call(&run, QStringLiteral("read_results"), QStringLiteral("{\"database\":\"Hr\"}")),
                 QStringLiteral("No database called Hr was in the run. Use list_databases to see them."));
    }

    void runScriptAnsweredNoOrWithoutAPassword()
    {
        RunViewModel run(m_desk->services, List({Login(QStringLiteral("Sales"))},
                                                m_desk->Script(QStringLiteral("UPDATE dbo.Customers SET name = name"))));
        m_desk->dialogs.m_answers.push_back(false);
        QCOMPARE(Call(&run, QStringLiteral("run_script")), QStringLiteral("Nothing ran."));
        QCOMPARE(m_desk->dialogs.m_questions.size(), std::size_t(1));
        // No password is known and the prompt gets no answer.
        QCOMPARE(Call(&run, QStringLiteral("run_script")), QStringLiteral("Not run: No password was given, so nothing ran."));
        QVERIFY(m_server->batches().isEmpty());
    }

    void readResultsOfADatabaseOnTwoServers()
    {
        const QString other = QStringLiteral("localhost,%1").arg(m_server->port());
        KnowPassword();
        KnowPassword(other);
        RunViewModel run(m_desk->services, List({Login(QStringLiteral("Sales")), Login(QStringLiteral("Sales"), other)},
                                                m_desk->Script(QStringLiteral("SELECT id, name FROM dbo.Customers"))));
        QVERIFY(!Call(&run, QStringLiteral("run_script")).startsWith(QStringLiteral("Not run")));
        const QStringList lines =
            Call(&run, QStringLiteral("read_results"), QStringLiteral("{\"database\":\"sales\"}")).split(QLatin1Char('\n'));
        QCOMPARE(lines.size() % 2, 0);
        QVERIFY(lines[0].startsWith(QStringLiteral("Sales on ") + Server()));
        QVERIFY(lines[lines.size() / 2].startsWith(QStringLiteral("Sales on ") + other));
        QVERIFY(!lines.last().startsWith(QStringLiteral("Ran on")));
    }

    void resultLines()
    {
        const RunResult result(SharedList<DatabaseRun>({Ran(QStringLiteral("srv"), QStringLiteral("A"),
                                                            {RunMessage(QStringLiteral("Changed.\n  Twice."), false)},
                                                            {Set(3, 3), Set(1, 6)})}),
                               1);
        const QStringList lines = FanwickActions::Lines(result, std::nullopt);
        QCOMPARE(lines.mid(1, 12), (QStringList{
                                       QStringLiteral("  Changed. Twice."),
                                       QStringLiteral("  Result 1: 3 columns, 3 rows"),
                                       QStringLiteral("    c1 | c2 | c3"),
                                       QStringLiteral("    1 | NULL | 1"),
                                       QStringLiteral("    2 | NULL | 2"),
                                       QStringLiteral("    3 | NULL | 3"),
                                       QStringLiteral("  Result 2: 1 column, 6 rows, the first 5 shown"),
                                       QStringLiteral("    c1"),
                                       QStringLiteral("    1"),
                                       QStringLiteral("    2"),
                                       QStringLiteral("    3"),
                                       QStringLiteral("    4"),
                                   }));
        QCOMPARE(lines.size(), 15);
        QCOMPARE(lines[13], QStringLiteral("    5"));
        QCOMPARE(lines[14], Tarnwell::Fanwick::RunReport::Summary(result));
    }

    void capped()
    {
        QStringList lines;
        for (int line = 1; line <= 151; ++line)
            lines.append(QStringLiteral("line %1").arg(line));
        const QString text = FanwickActions::Capped(lines, 150, QStringLiteral("use read_results with a database"));
        QVERIFY(text.endsWith(QStringLiteral("line 150\n(1 more lines are not shown; use read_results with a database)")));
        QCOMPARE(text.count(QLatin1Char('\n')), 150);
        QCOMPARE(FanwickActions::Capped(lines.mid(0, 150), 150, QStringLiteral("h")), lines.mid(0, 150).join(QLatin1Char('\n')));

        const QStringList wide(3, QString(10000, QLatin1Char('x')));
        const QString cut = FanwickActions::Capped(wide, 150, QStringLiteral("h"));
        QCOMPARE(cut, wide.join(QLatin1Char('\n')).left(16384) + QStringLiteral("\n(cut here, as it was too long)"));
    }

    void scriptLine()
    {
        RunViewModel none(m_desk->services, List({}));
        QCOMPARE(FanwickActions::ScriptLine(none),
                 QStringLiteral("no script yet; no transaction, carries on after an error, timeout none, 4 at a time"));
        RunViewModel run(m_desk->services, List({}, m_desk->Script(QStringLiteral("SELECT 1"), QStringLiteral("fix.sql"))));
        run.SetTransactionPerDatabase(true);
        run.SetStopOnFirstError(true);
        run.SetTimeoutSeconds(45);
        run.SetAtATime(12);
        QCOMPARE(FanwickActions::ScriptLine(run),
                 QStringLiteral("script fix.sql; one transaction per database, stops on the first error, timeout 45 seconds, 12 at a time"));
        QVERIFY(!FanwickActions::ResultLines(run));
    }
};

TARNWELL_TEST_MAIN(FanwickActionsTest)
#include "FanwickActionsTest.moc"
