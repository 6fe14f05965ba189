#include "assistant/AssistantException.h"
#include "assistant/providers/ProviderAsk.h"
#include "assistant/providers/OpenAIProvider.h"
#include "support/TestMain.h"

using namespace Tarnwell::Assistant;
using namespace Tarnwell::Assistant::Providers;
using namespace Tarnwell::Testing;
using namespace std::chrono_literals;
using Tarnwell::Core::SecretText;

namespace {

const SecretText Key("sk-openai-test-key");
const QString System = QStringLiteral("Be brief.");

// JSON written with ' for " (test texts hold no ' of their own).
QByteArray J(const char *text)
{
    return QByteArray(text).replace('\'', '"');
}

AssistantSettings SettingsFor(const FakeProvider &provider, const QString &model = QStringLiteral("gpt-5"))
{
    return SettingsOf(AssistantProvider::OpenAI, provider, model);
}

Asked Ask(FakeProvider &provider, const QList<AssistantMessage> &messages = Question(),
          const QList<AssistantAction> &actions = {})
{
    return AskThrough<OpenAIProvider>(provider, SettingsFor(provider), Key, System, messages, actions);
}

QString AskError(FakeProvider &provider, QString *type = nullptr, QStringList *pieces = nullptr,
                 std::stop_token token = {})
{
    return AskErrorThrough<OpenAIProvider>(provider, SettingsFor(provider), Key, System, type, pieces, token);
}

const ProviderSide OpenAI{QStringLiteral("OpenAI"), "/v1/chat/completions",
                          [](FakeProvider &provider) { return Ask(provider); },
                          [](FakeProvider &provider, QString *type, QStringList *pieces, std::stop_token token) {
                              return AskError(provider, type, pieces, token);
                          },
                          [](FakeProvider &provider, const QByteArray &body) {
                              return ListModelsErrorThrough<OpenAIProvider>(provider, SettingsFor(provider), Key, body);
                          }};

QByteArray Chunk(const QByteArray &json)
{
    return SseEventText(json);
}

QByteArray Content(const char *text)
{
    return Chunk(J("{'model':'gpt-5-2026','choices':[{'index':0,'delta':{'content':'") + text +
                 J("'},'finish_reason':null}]}"));
}

QByteArray Done()
{
    return SseEventText("[DONE]");
}

const QList<AssistantAction> Actions{
    {QStringLiteral("read_script"), QStringLiteral("Reads the script of the list."),
     QStringLiteral("{\"type\":\"object\",\"properties\":{\"part\":{\"type\":\"string\"}}}"), false},
    {QStringLiteral("run_script"), QStringLiteral("Runs the script."), QStringLiteral("{broken"), true},
};

QList<AssistantMessage> FullRound()
{
    AssistantMessage first = Message(AssistantRole::User, QStringLiteral("First question"));
    first.Images = AssistantListOf(QList<AssistantImage>{{QStringLiteral("image/png"), QStringLiteral("iVBORw0KGgo=")},
                                                         {QStringLiteral("image/jpeg"), QStringLiteral("/9j/4A==")}});
    return {
        first,
        Message(AssistantRole::Assistant, QStringLiteral("An answer.")),
        Message(AssistantRole::Action, QStringLiteral(" "), QStringLiteral("call_1"), QStringLiteral("list_databases"),
                QStringLiteral("{\"all\":true}")),
        Message(AssistantRole::Action, QStringLiteral("Running it now."), QStringLiteral("call_2"),
                QStringLiteral("run_script"), QStringLiteral("not json")),
        Message(AssistantRole::Result, QStringLiteral("3 databases"), QStringLiteral("call_1")),
        Message(AssistantRole::Result, QStringLiteral("done"), QStringLiteral("call_2")),
        Message(AssistantRole::Action, QStringLiteral("First."), QStringLiteral("call_3"), QStringLiteral("read_results"),
                std::nullopt),
        Message(AssistantRole::Action, QStringLiteral("Second."), QStringLiteral("call_4"), QStringLiteral("read_script"),
                QStringLiteral("  ")),
        Message(AssistantRole::Result, QStringLiteral("rows"), QStringLiteral("call_3")),
        Message(AssistantRole::Result, QStringLiteral("text"), QStringLiteral("call_4")),
        Message(AssistantRole::Action, QString(), QStringLiteral("call_5"), QStringLiteral("read_script"),
                QStringLiteral("{}")),
        Message(AssistantRole::Result, QStringLiteral("more"), QStringLiteral("call_5")),
        Message(AssistantRole::User, QStringLiteral("CONTEXT\r\nTool: Fanwick\r\nTask: go\nEND CONTEXT")),
    };
}

}

class OpenAIProviderTest : public QObject
{
    Q_OBJECT

private slots:
    void isChatModel_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("chat");
        QTest::newRow("gpt") << "gpt-5" << true;
        QTest::newRow("gpt capitals") << "GPT-4o-mini" << true;
        QTest::newRow("o1") << "o1" << true;
        QTest::newRow("o3 capital") << "O3-pro" << true;
        QTest::newRow("one letter o") << "o" << false;
        QTest::newRow("o and a letter") << "omni-moderation-latest" << false;
        QTest::newRow("embedding") << "text-embedding-3-large" << false;
        QTest::newRow("gpt embedding") << "gpt-embedding-x" << false;
        QTest::newRow("tts") << "gpt-4o-mini-tts" << false;
        QTest::newRow("search") << "gpt-4o-search-preview" << false;
        QTest::newRow("realtime") << "gpt-realtime" << false;
        QTest::newRow("audio") << "gpt-audio" << false;
        QTest::newRow("transcribe") << "gpt-4o-transcribe" << false;
        QTest::newRow("image") << "gpt-image-1" << false;
        QTest::newRow("instruct") << "gpt-3.5-turbo-instruct" << false;
        QTest::newRow("codex") << "gpt-5-codex" << false;
        QTest::newRow("computer use") << "o4-computer-use" << false;
        QTest::newRow("whisper") << "whisper-1" << false;
        QTest::newRow("dall-e") << "dall-e-3" << false;
        QTest::newRow("sora") << "gpt-sora" << false;
        QTest::newRow("other maker") << "davinci-002" << false;
        QTest::newRow("empty") << "" << false;
    }

    void isChatModel()
    {
        QFETCH(QString, id);
        QFETCH(bool, chat);
        QCOMPARE(OpenAIProvider::IsChatModel(id), chat);
    }

    void questionRequest()
    {
        FakeProvider provider;
        provider.Server().on("POST", "/v1/chat/completions", SseStream({Done()}));
        Ask(provider);
        const HttpTestRequest request = provider.Server().requests().at(0);
        QCOMPARE(request.body, J("{'model':'gpt-5','stream':true,'stream_options':{'include_usage':true},"
                                 "'max_completion_tokens':16000,'messages':[{'role':'system','content':'Be brief.'},"
                                 "{'role':'user','content':'Hi'}]}"));
        QCOMPARE(request.target, QByteArray("/v1/chat/completions"));
        QCOMPARE(request.header("authorization"), std::optional<QByteArray>("Bearer sk-openai-test-key"));
        QCOMPARE(request.header("accept"), std::optional<QByteArray>("text/event-stream"));
        QCOMPARE(request.header("content-type"), std::optional<QByteArray>("application/json; charset=utf-8"));
        QCOMPARE(request.header("x-api-key"), std::nullopt);
    }

    void everyKindOfTurnIsWritten()
    {
        FakeProvider provider;
        provider.Server().on("POST", "/v1/chat/completions", SseStream({Done()}));
        Ask(provider, FullRound(), Actions);
        QCOMPARE(provider.Server().requests().at(0).body,
                 J("{'model':'gpt-5','stream':true,'stream_options':{'include_usage':true},'max_completion_tokens':16000,"
                   "'messages':[{'role':'system','content':'Be brief.'},"
                   "{'role':'user','content':[{'type':'image_url','image_url':{'url':'data:image/png;base64,iVBORw0KGgo='}},"
                   "{'type':'image_url','image_url':{'url':'data:image/jpeg;base64,/9j/4A=='}},"
                   "{'type':'text','text':'First question'}]},"
                   "{'role':'assistant','content':'An answer.'},"
                   "{'role':'assistant','content':'Running it now.','tool_calls':["
                   "{'id':'call_1','type':'function','function':{'name':'list_databases','arguments':'{\\'all\\':true}'}},"
                   "{'id':'call_2','type':'function','function':{'name':'run_script','arguments':'not json'}}]},"
                   "{'role':'tool','tool_call_id':'call_1','content':'3 databases'},"
                   "{'role':'tool','tool_call_id':'call_2','content':'done'},"
                   "{'role':'assistant','content':'First.\\nSecond.','tool_calls':["
                   "{'id':'call_3','type':'function','function':{'name':'read_results','arguments':'{}'}},"
                   "{'id':'call_4','type':'function','function':{'name':'read_script','arguments':'{}'}}]},"
                   "{'role':'tool','tool_call_id':'call_3','content':'rows'},"
                   "{'role':'tool','tool_call_id':'call_4','content':'text'},"
                   "{'role':'assistant','content':null,'tool_calls':["
                   "{'id':'call_5','type':'function','function':{'name':'read_script','arguments':'{}'}}]},"
                   "{'role':'tool','tool_call_id':'call_5','content':'more'},"
                   "{'role':'user','content':'CONTEXT\\r\\nTool: Fanwick\\r\\nTask: go\\nEND CONTEXT'}],"
                   "'tools':[{'type':'function','function':{'name':'read_script','description':'Reads the script of the list.',"
                   "'parameters':{'type':'object','properties':{'part':{'type':'string'}}}}},"
                   "{'type':'function','function':{'name':'run_script','description':'Runs the script.','parameters':{}}}]}"));
    }

    void textUsageAndModelAreRead()
    {
        FakeProvider provider;
        provider.Server().on(
            "POST", "/v1/chat/completions",
            SseStream({Chunk(J("{'model':'gpt-5-2026','choices':[{'index':0,'delta':{'role':'assistant','content':''}}]}")),
                       ": keep-alive\n\n", Content("Hel"), Content(""), Content("lo"),
                       Chunk(J("{'choices':[{'index':0,'delta':{},'finish_reason':'stop'}]}")),
                       Chunk(J("{'choices':[{'index':0,'delta':{},'finish_reason':null}]}")),
                       Chunk(J("{'model':'gpt-5-final','choices':[],'usage':{'prompt_tokens':321,'completion_tokens':12}}")),
                       Done(), Chunk("{oops"), Content("never")}));
        const Asked asked = Ask(provider);
        QCOMPARE(asked.Reply.Text, QStringLiteral("Hello"));
        QCOMPARE(asked.Pieces, QStringList({QStringLiteral("Hel"), QStringLiteral("lo")}));
        QCOMPARE(asked.Reply.Model, QStringLiteral("gpt-5-final"));
        QCOMPARE(asked.Reply.InputTokens, 321);
        QCOMPARE(asked.Reply.OutputTokens, 12);
        QCOMPARE(asked.Reply.StopReason, std::optional<QString>(QStringLiteral("stop")));
        QVERIFY(!asked.Reply.Refused);
        QVERIFY(!asked.Reply.Calls);
    }

    void bodyWithoutEventsOrDoneIsReadToItsEnd()
    {
        FakeProvider provider;
        provider.Server().on("POST", "/v1/chat/completions", HttpTestResponse::text(200, {}, "text/event-stream"));
        AssistantReply expected;
        expected.Model = QStringLiteral("gpt-5");
        QCOMPARE(Ask(provider).Reply, expected);

        FakeProvider second;
        second.Server().on("POST", "/v1/chat/completions", SseStream({Content("a"), Content("b")}));
        QCOMPARE(Ask(second).Reply.Text, QStringLiteral("ab"));
    }

    void actionCallsAreGatheredOverManyChunks()
    {
        FakeProvider provider;
        provider.Server().on(
            "POST", "/v1/chat/completions",
            SseStream({Chunk(J("{'choices':[{'index':0,'delta':{'content':null,'tool_calls':[{'index':0,'id':'call_a',"
                               "'type':'function','function':{'name':'read_script','arguments':''}}]}}]}")),
                       Chunk(J("{'choices':[{'delta':{'tool_calls':[{'index':0,'function':{'arguments':'{\\'pa'}}]}}]}")),
                       Chunk(J("{'choices':[{'delta':{'tool_calls':[{'index':1,'id':'call_b','function':{'name':'run_script'}}]}}]}")),
                       Chunk(J("{'choices':[{'delta':{'tool_calls':[{'index':0,'function':{'arguments':'rt\\':1}'}}]}}]}")),
                       Chunk(J("{'choices':[{'delta':{'tool_calls':[{'index':0,'id':null,'function':{'name':null,'arguments':null}}]}}]}")),
                       Chunk(J("{'choices':[{'delta':{},'finish_reason':'tool_calls'}]}")), Done()}));
        const Asked asked = Ask(provider);
        QCOMPARE(Calls(asked.Reply), QStringLiteral("call_a read_script {\"part\":1}|call_b run_script {}"));
        QCOMPARE(asked.Reply.StopReason, std::optional<QString>(QStringLiteral("tool_calls")));
        QVERIFY(asked.Reply.NeedsActions());
    }

    void callsWithoutAnIndex_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QString>("calls");
        QTest::newRow("each opens a new call")
            << QList<QByteArray>{Chunk(J("{'choices':[{'delta':{'tool_calls':[{'id':'x0','function':{'name':'a','arguments':'{}'}},"
                                         "{'id':'x1','function':{'name':'b'}}]}}]}"))}
            << QStringLiteral("x0 a {}|x1 b {}");
        // Indexes 0 and 2 are pending: a call without an index opens 3, where counting
        // the pending calls would give 2 and mix its arguments into that call.
        QTest::newRow("never lands on a pending call")
            << QList<QByteArray>{Chunk(J("{'choices':[{'delta':{'tool_calls':[{'index':0,'id':'c0','function':{'name':'a'}}]}}]}")),
                                 Chunk(J("{'choices':[{'delta':{'tool_calls':[{'index':2,'id':'c2','function':{'name':'b','arguments':'{}'}}]}}]}")),
                                 Chunk(J("{'choices':[{'delta':{'tool_calls':[{'id':'c3','function':{'name':'c','arguments':'[]'}}]}}]}"))}
            << QStringLiteral("c0 a {}|c2 b {}|c3 c []");
    }

    void callsWithoutAnIndex()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, calls);
        FakeProvider provider;
        provider.Server().on("POST", "/v1/chat/completions", SseStream(chunks << Done()));
        QCOMPARE(Calls(Ask(provider).Reply), calls);
    }

    void finishReasons_data()
    {
        QTest::addColumn<QList<QByteArray>>("reasons");
        QTest::addColumn<std::optional<QString>>("reason");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("cut");
        QTest::newRow("content filter") << QList<QByteArray>{"'content_filter'"} << std::optional<QString>("content_filter")
                                        << true << false;
        QTest::newRow("length") << QList<QByteArray>{"'length'"} << std::optional<QString>("length") << false << true;
        QTest::newRow("null keeps the earlier one") << QList<QByteArray>{"'length'", "null"}
                                                    << std::optional<QString>("length") << false << true;
        QTest::newRow("none") << QList<QByteArray>{"null"} << std::optional<QString>() << false << false;
    }

    void finishReasons()
    {
        QFETCH(QList<QByteArray>, reasons);
        QFETCH(std::optional<QString>, reason);
        QFETCH(bool, refused);
        QFETCH(bool, cut);
        QList<QByteArray> events;
        for (const QByteArray &finish : reasons)
            events.append(Chunk(J("{'choices':[{'delta':{},'finish_reason':" + finish + "}]}")));
        CompareStreamedStop(OpenAI, events, reason, refused, cut);
    }

    void errorChunkStopsTheAnswer()
    {
        CheckErrorEventStopsTheAnswer(
            OpenAI,
            {Content("Part"), Chunk(J("{'error':'a text error is ignored'}")),
             Chunk(J("{'error':{'message':'The server had an error with sk-openai-test-key','type':'server_error'}}")),
             Content("never")},
            QStringLiteral("The server had an error with ***"));
    }

    void malformedChunksFailTheCall_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<QString>("problem");
        QTest::newRow("not JSON") << Chunk("{oops") << "an event's data is not JSON";
        QTest::newRow("not an object") << Chunk("42") << "an event's data is not a JSON object";
        QTest::newRow("token count with a fraction") << Chunk(J("{'usage':{'prompt_tokens':1.5}}"))
                                                     << "\"prompt_tokens\" is not a whole number";
        QTest::newRow("choice not an object") << Chunk(J("{'choices':[7]}")) << "a choice is not an object";
        QTest::newRow("delta not an object") << Chunk(J("{'choices':[{'delta':'x'}]}")) << "\"delta\" is not an object";
        QTest::newRow("tool call not an object") << Chunk(J("{'choices':[{'delta':{'tool_calls':[1]}}]}"))
                                                 << "an entry of \"tool_calls\" is not an object";
        QTest::newRow("index as text") << Chunk(J("{'choices':[{'delta':{'tool_calls':[{'index':'0'}]}}]}"))
                                       << "\"index\" is not a whole number";
        QTest::newRow("function not an object")
            << Chunk(J("{'choices':[{'delta':{'tool_calls':[{'index':0,'function':[]}]}}]}"))
            << "\"function\" is not an object";
    }

    void malformedChunksFailTheCall()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(QString, problem);
        CheckUnreadableStream(OpenAI, {Content("a"), chunk, Done()}, problem);
    }

    void streamCutShortIsANetworkFailure()
    {
        CheckCutShortStream(OpenAI, {Content("Part")});
    }

    void refusedRequestNamesOpenAI()
    {
        FakeProvider provider;
        provider.Server().on("POST", "/v1/chat/completions",
                             HttpTestResponse::json(403, J("{'error':{'message':'Project has no access.','code':null}}")));
        QCOMPARE(AskError(provider), QStringLiteral("OpenAI would not allow this with the key: Project has no access. "
                                                    "Check the key's permissions, and save it again if you change them."));
    }

    void stopEndsASlowStream()
    {
        CheckStopEndsASlowStream(OpenAI, {Content("a"), Content("b"), Done()}, 400ms);
    }

    void modelListKeepsChatModelsNewestFirst()
    {
        FakeProvider provider;
        provider.Server().on(
            "GET", "/v1/models",
            HttpTestResponse::json(200, J("{'object':'list','data':["
                                          "{'id':'gpt-4o','object':'model','created':1715367049,'owned_by':'system'},"
                                          "{'id':'text-embedding-3-small','created':1705948997},"
                                          "{'id':'o3-mini','created':1737146383},"
                                          "{'id':'GPT-5','created':1754425777},"
                                          "{'id':'gpt-b','created':'1754425777'},"
                                          "{'id':'gpt-a'},"
                                          "{'id':'o1','created':1715367049},"
                                          "{'id':null},{'id':''},{'created':1}]}")));
        OpenAIProvider client(provider.Client());
        const QList<AssistantModel> models = Await(client.ListModelsAsync(SettingsFor(provider), Key, {}));
        QStringList seen;
        for (const AssistantModel &model : models)
            seen.append(model.Id + u'/' + model.Name + u'/' +
                        (model.Released ? model.Released->toString(Qt::ISODate) : QStringLiteral("-")));
        const QStringList expected{"GPT-5/GPT-5/2025-08-05T20:29:37Z", "o3-mini/o3-mini/2025-01-17T20:39:43Z",
                                   "gpt-4o/gpt-4o/2024-05-10T18:50:49Z", "o1/o1/2024-05-10T18:50:49Z",
                                   "gpt-a/gpt-a/-", "gpt-b/gpt-b/-"};
        QCOMPARE(seen, expected);
        const HttpTestRequest request = provider.Server().requests().at(0);
        QCOMPARE(request.target, QByteArray("/v1/models"));
        QCOMPARE(request.header("authorization"), std::optional<QByteArray>("Bearer sk-openai-test-key"));
    }

    void malformedModelListsFail_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("problem");
        QTest::newRow("not JSON") << QByteArray("<html></html>") << "the model list is not JSON";
        QTest::newRow("entry not an object") << J("{'data':[null]}") << "an entry of the model list is not an object";
        QTest::newRow("created with a fraction") << J("{'data':[{'id':'gpt-5','created':1.5}]}")
                                                 << "\"created\" is not a whole number";
        QTest::newRow("created out of range") << J("{'data':[{'id':'gpt-5','created':253402300800}]}")
                                              << "\"created\" is not a date";
    }

    void malformedModelListsFail()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, problem);
        CheckUnreadableModelList(OpenAI, body, problem);
    }
    void recordedStreamsInPieces_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("crlf");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("calls");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("inputTokens");
        QTest::addColumn<int>("outputTokens");

        const QString calls = QStringLiteral("call_Qm4bX2kT9vLs set_options {\"timeout\": 30, \"note\": \"say \\\"hi\\\"\"}");
        const QString refusal = QStringLiteral("I'm sorry, I can't help with that.");
        const QStringList refusalPieces{QStringLiteral("I'm sorry, "), QStringLiteral("I can't help with that.")};
        for (const bool crlf : {false, true}) {
            const char *ends = crlf ? "CRLF" : "LF";
            QTest::addRow("tool calls, %s", ends) << QStringLiteral("openai-tool-calls.sse") << crlf << QString()
                                                 << QStringList() << calls << QStringLiteral("tool_calls") << false
                                                 << 1630 << 41;
            // A refusal streams in its own member and ends with "stop".
            QTest::addRow("refusal, %s", ends) << QStringLiteral("openai-refusal.sse") << crlf << refusal
                                              << refusalPieces << QString() << QStringLiteral("stop") << true << 1204
                                              << 12;
        }
    }

    void recordedStreamsInPieces()
    {
        QFETCH(QString, name);
        QFETCH(bool, crlf);
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        QFETCH(QString, calls);
        QFETCH(QString, stop);
        QFETCH(bool, refused);
        QFETCH(int, inputTokens);
        QFETCH(int, outputTokens);
        FakeProvider provider;
        provider.Server().on("POST", "/v1/chat/completions", InSevenBytePieces(Transcript(name, crlf)));

        const Asked asked = Ask(provider, Question(), Actions);

        QCOMPARE(asked.Reply.Text, text);
        QCOMPARE(asked.Pieces, pieces);
        QCOMPARE(Calls(asked.Reply), calls);
        QCOMPARE(asked.Reply.StopReason, std::optional<QString>(stop));
        QCOMPARE(asked.Reply.Refused, refused);
        QCOMPARE(asked.Reply.Model, QStringLiteral("gpt-5.1-2025-11-13"));
        QCOMPARE(asked.Reply.InputTokens, inputTokens);
        QCOMPARE(asked.Reply.OutputTokens, outputTokens);
    }

    void anEmptyRefusalIsNoRefusal()
    {
        FakeProvider provider;
        provider.Server().on("POST", "/v1/chat/completions",
                             SseStream({Chunk(J("{'choices':[{'index':0,'delta':{'content':'Fine.','refusal':''},"
                                                "'finish_reason':'stop'}]}")),
                                        Done()}));
        const Asked asked = Ask(provider);
        QCOMPARE(asked.Reply.Text, QStringLiteral("Fine."));
        QVERIFY(!asked.Reply.Refused);
    }

    void outOfQuotaIsNotRateLimiting_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        const QString quota = QStringLiteral("The OpenAI account of this key has run out of quota or credit, so waiting "
                                             "will not help. Add credit or raise its limit with OpenAI, then ask again.");
        const QString wait = QStringLiteral("OpenAI is rate limiting this key. Wait a moment and ask again.");
        QTest::newRow("insufficient quota")
            << J("{'error':{'message':'You exceeded your current quota, please check your plan and billing details.',"
                 "'type':'insufficient_quota','param':null,'code':'insufficient_quota'}}")
            << quota;
        QTest::newRow("insufficient quota, type only")
            << J("{'error':{'message':'You exceeded your current quota.','type':'insufficient_quota','param':null,"
                 "'code':null}}")
            << quota;
        QTest::newRow("rate limit")
            << J("{'error':{'message':'Rate limit reached for gpt-5 on requests per min (RPM): Limit 500.',"
                 "'type':'requests','param':null,'code':'rate_limit_exceeded'}}")
            << wait;
        QTest::newRow("not JSON") << QByteArray("Too Many Requests") << wait;
    }

    void outOfQuotaIsNotRateLimiting()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeProvider provider;
        provider.Server().on("POST", "/v1/chat/completions", HttpTestResponse::json(429, body));
        QCOMPARE(AskError(provider), expected);
        QCOMPARE(provider.Server().requests().size(), 1);
    }

    void theKeyIsMaskedWhereverItStands()
    {
        const SecretText plainKey("Qx7mWz0PlKr/Tu+9");
        FakeProvider provider;
        provider.Server().on(
            "POST", "/v1/chat/completions",
            SseStream({Chunk(J("{'model':'gpt-Qx7mWz0PlKr/Tu+9','choices':[]}")),
                       Chunk(J("{'error':{'message':'the keyQx7mWz0PlKr/Tu+9is over its limit','type':'x'}}"))}));
        OpenAIProvider client(provider.Client());
        const QString error =
            ErrorOf(client.AskAsync(SettingsFor(provider), plainKey, System, Question(), {}, {}, {}));
        QCOMPARE(error, QStringLiteral("OpenAI stopped the answer: the key***is over its limit"));

        provider.Server().on("POST", "/v1/chat/completions",
                             SseStream({Chunk(J("{'model':'gpt-Qx7mWz0PlKr/Tu+9','choices':[]}")), Done()}));
        const AssistantReply reply =
            Await(client.AskAsync(SettingsFor(provider), plainKey, System, Question(), {}, {}, {}));
        QCOMPARE(reply.Model, QStringLiteral("gpt-***"));
    }

};

TARNWELL_TEST_MAIN(OpenAIProviderTest)
#include "OpenAIProviderTest.moc"
