#include "app/actions/ActionsDesk.h"
#include "app/actions/FanwickActions.h"
#include "app/run/RunViewModel.h"
#include "assistant/AssistantContext.h"
#include "assistant/providers/AnthropicProvider.h"
#include "assistant/providers/FakeProvider.h"
#include "assistant/providers/OpenAIProvider.h"
#include "shell/conversation/AssistantViewModel.h"
#include "shell/views/QmlTestSupport.h"
#include "support/TestMain.h"
#include "support/app/SetUpAssistant.h"
#include "support/app/QmlWindows.h"
#include "support/tds/TdsTestServer.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <memory>

using namespace std::chrono_literals;
using namespace Tarnwell::Assistant::Providers;
using namespace Tarnwell::Assistant;
using namespace Tarnwell::Desktop::ViewModels;
using namespace Tarnwell::Fanwick;
using namespace Tarnwell::Fanwick::Desktop::Actions;
using namespace Tarnwell::Fanwick::Desktop::Lists;
using namespace Tarnwell::Fanwick::Desktop::ViewModels;
using namespace Tarnwell::Sql;
using namespace Tarnwell::Testing;

Q_DECLARE_METATYPE(AssistantProvider)

namespace {

const QString CustomersQuery = QStringLiteral("SELECT id, name FROM dbo.Customers");

QByteArray J(const QByteArray &text)
{
    return QByteArray(text).replace('\'', '"');
}

// One scripted reply of the provider: some words, then calls with their arguments (as
// JSON text), or the final words alone.
struct Turn
{
    QByteArray Words;
    QList<std::pair<QByteArray, QByteArray>> Calls;
};

QByteArray Quoted(const QByteArray &text)
{
    return QByteArray::fromStdString(boost::json::serialize(boost::json::string(text.toStdString())));
}

// Cut: the stream breaks off after the calls' first pieces, before the reply ends.
HttpTestResponse AnthropicStream(const Turn &turn, int round, bool cut = false)
{
    QList<QByteArray> events{SseEventText(J("{'type':'message_start','message':{'model':'claude-e2e','usage':{'input_tokens':9}}}"))};
    int index = 0;
    if (!turn.Words.isEmpty()) {
        events.append(SseEventText("{\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}"));
        events.append(SseEventText("{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":"
                                   + Quoted(turn.Words) + "}}"));
        ++index;
    }
    for (const auto &[name, arguments] : turn.Calls) {
        const QByteArray at = QByteArray::number(index++);
        const QByteArray id = "toolu_" + QByteArray::number(round) + "_" + at;
        events.append(SseEventText("{\"type\":\"content_block_start\",\"index\":" + at
                                   + ",\"content_block\":{\"type\":\"tool_use\",\"id\":\"" + id + "\",\"name\":\"" + name
                                   + "\",\"input\":{}}}"));
        events.append(SseEventText("{\"type\":\"content_block_delta\",\"index\":" + at
                                   + ",\"delta\":{\"type\":\"input_json_delta\",\"partial_json\":" + Quoted(arguments) + "}}"));
    }
    if (cut)
        return SseStream(events, 2ms).truncated();
    const QByteArray stop = turn.Calls.isEmpty() ? "end_turn" : "tool_use";
    events.append(SseEventText("{\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"" + stop + "\"},\"usage\":{\"output_tokens\":5}}"));
    events.append(SseEventText(J("{'type':'message_stop'}")));
    return SseStream(events, 2ms);
}

HttpTestResponse OpenAIStream(const Turn &turn, int round, bool cut = false)
{
    QList<QByteArray> events;
    events.append(SseEventText(J("{'model':'gpt-e2e','choices':[{'index':0,'delta':{'role':'assistant'}}]}")));
    if (!turn.Words.isEmpty())
        events.append(SseEventText("{\"choices\":[{\"index\":0,\"delta\":{\"content\":" + Quoted(turn.Words) + "}}]}"));
    int index = 0;
    for (const auto &[name, arguments] : turn.Calls) {
        const QByteArray at = QByteArray::number(index++);
        const QByteArray id = "call_" + QByteArray::number(round) + "_" + at;
        events.append(SseEventText("{\"choices\":[{\"index\":0,\"delta\":{\"tool_calls\":[{\"index\":" + at + ",\"id\":\"" + id
                                   + "\",\"type\":\"function\",\"function\":{\"name\":\"" + name + "\",\"arguments\":"
                                   + Quoted(arguments) + "}}]}}]}"));
    }
    if (cut)
        return SseStream(events, 2ms).truncated();
    const QByteArray finish = turn.Calls.isEmpty() ? "stop" : "tool_calls";
    events.append(SseEventText("{\"choices\":[{\"index\":0,\"delta\":{},\"finish_reason\":\"" + finish + "\"}]}"));
    events.append("data: [DONE]\n\n");
    return SseStream(events, 2ms);
}

// Every string of a JSON document, depth first.
void Strings(const boost::json::value &value, QStringList &found)
{
    if (value.is_string()) {
        const auto &text = value.get_string();
        found.append(QString::fromUtf8(text.data(), qsizetype(text.size())));
    } else if (value.is_object()) {
        for (const auto &member : value.get_object())
            Strings(member.value(), found);
    } else if (value.is_array()) {
        for (const auto &item : value.get_array())
            Strings(item, found);
    }
}

// The CONTEXT block a request body carries.
QString ContextOf(const QByteArray &body)
{
    QStringList strings;
    Strings(boost::json::parse(body.toStdString()), strings);
    QString block;
    for (const QString &text : strings) {
        if (text.startsWith(QStringLiteral("CONTEXT\n")))
            block = text;
    }
    return block;
}

// The actions a request body offers: name, description and parameter schema, in order.
QList<std::tuple<QString, QString, boost::json::value>> ToolsOf(const QByteArray &body, bool anthropic)
{
    QList<std::tuple<QString, QString, boost::json::value>> tools;
    const boost::json::value document = boost::json::parse(body.toStdString());
    for (const auto &tool : document.at("tools").as_array()) {
        const boost::json::object &declared = anthropic ? tool.as_object() : tool.at("function").as_object();
        const auto text = [&](const char *key) {
            const auto &value = declared.at(key).as_string();
            return QString::fromUtf8(value.data(), qsizetype(value.size()));
        };
        tools.append({text("name"), text("description"), declared.at(anthropic ? "input_schema" : "parameters")});
    }
    return tools;
}

}

// One conversation with the assistant in the real panel: the model lists the databases,
// reads results, writes a script, runs it after the user's Run, and answers; the run goes
// to the loopback TDS server and the model's requests to a loopback provider.
class AssistantActionsEndToEndTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ActionsDesk> m_desk;
    std::unique_ptr<TdsTestServer> m_server;
    std::unique_ptr<FakeProvider> m_provider;
    std::unique_ptr<Tarnwell::Testing::App::SetUpAssistant> m_assistant;
    std::unique_ptr<RunViewModel> m_run;
    std::unique_ptr<AssistantViewModel> m_conversation;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QStringList m_copied;

    QString Server() const { return QStringLiteral("127.0.0.1,%1").arg(m_server->port()); }

    void Open(AssistantProvider kind)
    {
        const bool anthropic = kind == AssistantProvider::Anthropic;
        AssistantSettings settings;
        settings.Provider = kind;
        settings.Endpoint = m_provider->Endpoint();
        settings.Model = anthropic ? QStringLiteral("claude-e2e") : QStringLiteral("gpt-e2e");
        std::shared_ptr<IAssistantProvider> client;
        if (anthropic)
            client = std::make_shared<AnthropicProvider>(m_provider->Client());
        else
            client = std::make_shared<OpenAIProvider>(m_provider->Client());
        m_assistant = std::make_unique<Tarnwell::Testing::App::SetUpAssistant>(
            m_desk->folder.filePath(QStringLiteral("assistant-e2e.json")), settings, QStringLiteral("sk-e2e"), client);

        const SavedList list = SavedList(QStringLiteral("Sales"))
                                   .WithDatabases(SharedList<SqlTarget>(
                                       {SqlTarget(Server(), QStringLiteral("Sales"), SqlSignIn::SqlLogin, true, QStringLiteral("app")),
                                        SqlTarget(Server(), QStringLiteral("Stock"), SqlSignIn::SqlLogin, true, QStringLiteral("app"))}));
        m_desk->lists.Save(list);
        m_run = std::make_unique<RunViewModel>(m_desk->services, list);
        RunViewModel *run = m_run.get();
        // What the main window puts into every request.
        const auto context = [run] {
            AssistantContext context;
            context.Tool = QStringLiteral("Tarnwell SQL Fanwick");
            context.Dialect = QStringLiteral("T-SQL");
            context.Target = FanwickActions::DatabasesText(*run);
            context.Selection = FanwickActions::ScriptLine(*run);
            context.Objects = FanwickActions::ScriptText(*run);
            context.Output = FanwickActions::ResultLines(*run);
            return context;
        };
        m_conversation = std::make_unique<AssistantViewModel>(
            *m_assistant->service, context,
            [this](const QString &text) {
                m_copied.append(text);
                return true;
            },
            FanwickActions::Create([run] { return run; }, m_desk->lists));

        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_window = Tarnwell::Testing::App::ShowQmlWindow(*m_engine, AssistantPanelWindowQml(560, 900), QUrl(QStringLiteral("qrc:/test/EndToEnd.qml")),
                                      Tarnwell::Testing::App::ObjectProperty(QStringLiteral("conversation"), m_conversation.get()));
        QVERIFY(m_window);
    }

    void Script(const QList<Turn> &turns, bool anthropic)
    {
        const QByteArray path = anthropic ? "/v1/messages" : "/v1/chat/completions";
        int round = 0;
        for (const Turn &turn : turns) {
            m_provider->Server().once("POST", path, anthropic ? AnthropicStream(turn, round) : OpenAIStream(turn, round));
            ++round;
        }
    }

    // The first item of that name in the visual tree: delegates belong to their
    // repeater, not to the item they sit in.
    static QQuickItem *Find(QQuickItem *item, const char *name)
    {
        for (QQuickItem *child : item->childItems()) {
            if (child->objectName() == QLatin1StringView(name))
                return child;
            if (QQuickItem *found = Find(child, name))
                return found;
        }
        return nullptr;
    }

    QQuickItem *Part(const char *name, QQuickItem *within = nullptr) const
    {
        QQuickItem *found = Find(within ? within : m_window->contentItem(), name);
        if (!found)
            qWarning("No part named %s", name);
        return found;
    }

    QString TextOf(const char *name, QQuickItem *within) const
    {
        QQuickItem *item = Part(name, within);
        return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(QLatin1StringView(name));
    }

    // The delegate of the conversation's row.
    QQuickItem *MessageAt(int row) const
    {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(Part("Messages"), "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
        return item;
    }

    // The delegate of a message's block.
    QQuickItem *MessageBlock(QQuickItem *message, int index) const
    {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(Part("Blocks", message), "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, index));
        return item;
    }

    void Click(QQuickItem *item)
    {
        QVERIFY(item);
        QVERIFY(item->isVisible());
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    void Grab(const QString &name)
    {
        const QString folder = qEnvironmentVariable("TARNWELL_SCREENSHOTS");
        if (!folder.isEmpty())
            m_window->grabWindow().save(QDir(folder).filePath(name));
    }

private slots:
    void init()
    {
        m_desk = std::make_unique<ActionsDesk>();
        m_server = std::make_unique<TdsTestServer>();
        m_server->addLogin(QStringLiteral("app"), QStringLiteral("Right-Pa55"));
        m_server->addBatch(CustomersQuery,
                           TdsResponse().rows({{TdsColumn::integer(QStringLiteral("id")),
                                                TdsColumn::nVarChar(QStringLiteral("name"), 50)},
                                               {{1, QStringLiteral("Ada")}, {2, nullptr}}}));
        m_server->start();
        m_desk->passwords.Set(Server(), QStringLiteral("app"),
                              Tarnwell::Core::SecretText::fromQString(QStringLiteral("Right-Pa55")), false);
        m_provider = std::make_unique<FakeProvider>();
        m_copied.clear();
    }

    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        m_conversation.reset();
        m_run.reset();
        m_assistant.reset();
        m_provider.reset();
        m_server.reset();
        m_desk.reset();
    }

    void questionWithActionsConfirmedInThePanel_data()
    {
        QTest::addColumn<AssistantProvider>("kind");
        QTest::addColumn<bool>("dark");
        QTest::newRow("Anthropic, light") << AssistantProvider::Anthropic << false;
        QTest::newRow("OpenAI, dark") << AssistantProvider::OpenAI << true;
    }

    void questionWithActionsConfirmedInThePanel()
    {
        QFETCH(AssistantProvider, kind);
        QFETCH(bool, dark);
        const bool anthropic = kind == AssistantProvider::Anthropic;
        Script({Turn{"Looking at the list first.", {{"list_databases", "{}"}, {"read_results", "{\"database\":\"Sales\"}"}}},
                Turn{{}, {{"write_script", "{\"name\":\"customers\",\"text\":\"" + CustomersQuery.toUtf8() + "\"}"}}},
                Turn{{}, {{"run_script", "{}"}}},
                Turn{"Both databases answered; `Sales` has a <img src=http://127.0.0.1:1/x.png> NULL name.\n"
                     "```sql\nSELECT name FROM dbo.Customers WHERE name IS NULL;\n```",
                     {}}},
               anthropic);
        Open(kind);
        m_window->setProperty("dark", dark);

        // The user types the question and sends it with Ctrl+Enter.
        Click(Part("Question"));
        for (const char *c = "Write a script that reads the customers and run it."; *c; ++c)
            QTest::keyClick(m_window.get(), *c);
        QTest::keyClick(m_window.get(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(m_conversation->Pending(), 20000);
        Grab(QStringLiteral("assistant-pending-%1.png").arg(dark ? u"dark" : u"light"));

        // Nothing runs before the user's Run.
        QVERIFY(m_server->batches().isEmpty());
        const int pendingRow = m_conversation->Messages()->Count() - 1;
        QQuickItem *pending = MessageAt(pendingRow);
        QVERIFY(pending);
        QCOMPARE(TextOf("Who", pending), QStringLiteral("Action: run_script"));
        QVERIFY(Part("Decision", pending)->isVisible());
        Click(Part("RunButton", pending));
        QTRY_VERIFY_WITH_TIMEOUT(!m_conversation->IsBusy(), 20000);
        QCOMPARE(m_conversation->ErrorText(), QString());
        QVERIFY(!Part("Decision", pending)->isVisible());
        Grab(QStringLiteral("assistant-done-%1.png").arg(dark ? u"dark" : u"light"));

        // The run went to both databases once.
        QStringList ran;
        for (const auto &batch : m_server->batches())
            ran.append(batch.database + QStringLiteral(": ") + batch.text.trimmed());
        QCOMPARE(ran.size(), 2);
        QVERIFY(ran.contains(QStringLiteral("Sales: ") + CustomersQuery));
        QVERIFY(ran.contains(QStringLiteral("Stock: ") + CustomersQuery));
        const QString scriptPath = QDir(FanwickActions::ScriptsFolder()).filePath(QStringLiteral("customers.sql"));
        QCOMPARE(m_run->ScriptPath(), std::optional<QString>(scriptPath));
        QCOMPARE(m_desk->lists.Lists().first().Script(), std::optional<QString>(scriptPath));

        // What the panel shows, row by row.
        QCOMPARE(m_conversation->Messages()->Count(), 6);
        QStringList who;
        for (int row = 0; row < 6; ++row)
            who.append(TextOf("Who", MessageAt(row)));
        QCOMPARE(who, (QStringList{QStringLiteral("You"), QStringLiteral("Action: list_databases"),
                                   QStringLiteral("Action: read_results"), QStringLiteral("Action: write_script"),
                                   QStringLiteral("Action: run_script"), QStringLiteral("Assistant")}));
        QQuickItem *list = MessageAt(1);
        QCOMPARE(TextOf("Result", list), QStringLiteral("Sales on %1\nStock on %1").arg(Server()));
        QCOMPARE(TextOf("Prose", list), QStringLiteral("Looking at the list first."));
        QVERIFY(!Part("Thinking", list)->isVisible());
        QCOMPARE(TextOf("Result", MessageAt(2)), QStringLiteral("Nothing has run yet. Use run_script first."));
        QQuickItem *write = MessageAt(3);
        QCOMPARE(TextOf("Arguments", write), QStringLiteral("name: customers\ntext: ") + CustomersQuery);
        QVERIFY(TextOf("Result", write).startsWith(QStringLiteral("Wrote customers.sql to ")));
        QVERIFY(Part("CopyCommandButton", write)->isVisible());
        Click(Part("CopyCommandButton", write));
        QCOMPARE(m_copied, QStringList{CustomersQuery});
        QQuickItem *run = MessageAt(4);
        QVERIFY2(TextOf("Result", run).startsWith(QStringLiteral("Sales on %1: succeeded").arg(Server())),
                 qPrintable(TextOf("Result", run)));
        QVERIFY(TextOf("Result", run).contains(QStringLiteral("    1 | Ada\n    2 | NULL")));
        QVERIFY(!Part("Note", run)->isVisible());

        // The answer: plain prose with inline code (markup stays text), and a code block.
        QQuickItem *answer = MessageAt(5);
        QVERIFY(!Part("Thinking", answer)->isVisible());
        QCOMPARE(TextOf("Prose", answer),
                 QStringLiteral("Both databases answered; Sales has a <img src=http://127.0.0.1:1/x.png> NULL name."));
        QQuickItem *code = MessageBlock(answer, 1);
        QCOMPARE(TextOf("Language", code), QStringLiteral("sql"));
        QCOMPARE(TextOf("CodeText", code), QStringLiteral("SELECT name FROM dbo.Customers WHERE name IS NULL;"));
        Click(Part("CopyButton", answer));
        QCOMPARE(m_copied.last(), m_conversation->Messages()->At<AssistantMessageViewModel>(5)->Text());
        QVERIFY(!Part("CopyButton", MessageAt(0))->isVisible());

        // What went to the provider: four requests, each offering exactly the six actions.
        const auto requests = m_provider->Server().requests();
        QCOMPARE(requests.size(), 4);
        for (const auto &request : requests) {
            const auto tools = ToolsOf(request.body, anthropic);
            QCOMPARE(tools.size(), 6);
            const auto &offered = *FanwickActions::Offered();
            for (int index = 0; index < 6; ++index) {
                QCOMPARE(std::get<0>(tools[index]), offered[index].Name);
                QCOMPARE(std::get<1>(tools[index]), offered[index].Description);
                QVERIFY(std::get<2>(tools[index]) == boost::json::parse(offered[index].Parameters.toStdString()));
            }
        }
        const QString first = ContextOf(requests[0].body);
        QVERIFY2(first.contains(QStringLiteral("\nTarget: the list Sales: Sales on %1, Stock on %1\n").arg(Server())), qPrintable(first));
        QVERIFY(first.contains(QStringLiteral("\nSelection: no script yet; no transaction, carries on after an error, timeout none, 4 at a time\n")));
        QVERIFY(!first.contains(QStringLiteral("\nObjects:")));
        QVERIFY(first.endsWith(QStringLiteral("Task: Write a script that reads the customers and run it.\nEND CONTEXT")));
        const QString third = ContextOf(requests[2].body);
        QVERIFY2(third.contains(QStringLiteral("\nObjects:\nScript customers.sql:\n") + CustomersQuery + QStringLiteral("\n")), qPrintable(third));
        QVERIFY(third.contains(QStringLiteral("Task: Carry on with the results of the actions above.")));
        const QString last = ContextOf(requests[3].body);
        QVERIFY2(last.contains(QStringLiteral("\nOutput:\nSales on %1: succeeded").arg(Server())), qPrintable(last));
        QVERIFY(last.contains(QStringLiteral("; last run: ")));
        QVERIFY(!last.contains(QStringLiteral("Right-Pa55")));
    }

    void aStreamCutMidActionTakesTheQuestionBack_data()
    {
        QTest::addColumn<AssistantProvider>("kind");
        QTest::newRow("Anthropic") << AssistantProvider::Anthropic;
        QTest::newRow("OpenAI") << AssistantProvider::OpenAI;
    }

    void aStreamCutMidActionTakesTheQuestionBack()
    {
        QFETCH(AssistantProvider, kind);
        const bool anthropic = kind == AssistantProvider::Anthropic;
        Script({Turn{{}, {{"write_script", "{\"name\":\"customers\",\"text\":\"" + CustomersQuery.toUtf8() + "\"}"}}}},
               anthropic);
        // The second answer starts a call to run the script and stops mid-way.
        const QByteArray path = anthropic ? "/v1/messages" : "/v1/chat/completions";
        m_provider->Server().once("POST", path,
                                  anthropic ? AnthropicStream(Turn{{}, {{"run_script", "{\"a"}}}, 1, true)
                                            : OpenAIStream(Turn{{}, {{"run_script", "{\"a"}}}, 1, true));
        Open(kind);
        m_conversation->SetInput(QStringLiteral("Write it and run it."));
        Click(Part("AskButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_conversation->IsBusy(), 20000);

        // The question is back in the box, its messages gone, and nothing ran; the
        // script it wrote stays, as actions that ran keep their effect.
        QVERIFY(!m_conversation->ErrorText().isEmpty());
        QVERIFY(Part("ErrorText")->isVisible());
        QCOMPARE(Part("Question")->property("text").toString(), QStringLiteral("Write it and run it."));
        QCOMPARE(m_conversation->Messages()->Count(), 0);
        QVERIFY(!m_conversation->Pending());
        QVERIFY(m_server->batches().isEmpty());
        QCOMPARE(m_run->ScriptName(), QStringLiteral("customers.sql"));
    }
};

TARNWELL_GUI_TEST_MAIN(AssistantActionsEndToEndTest)
#include "AssistantActionsEndToEndTest.moc"
