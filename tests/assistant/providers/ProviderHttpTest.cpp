#include "assistant/AssistantException.h"
#include "assistant/providers/ProviderHttp.h"
#include "assistant/providers/FakeProvider.h"
#include "support/TestMain.h"

#include <boost/json/serialize.hpp>

using namespace Tarnwell::Assistant;
using namespace Tarnwell::Assistant::Providers;
using namespace Tarnwell::Testing;
using namespace Tarnwell::Core;

namespace {

const SecretText Key("sk-test-key-123");

QString Written(const std::optional<QString> &text)
{
    boost::json::value value;
    ProviderHttp::WriteJson(value, text);
    return QString::fromStdString(boost::json::serialize(value));
}

AssistantMessage Message(AssistantRole role, QString text = QStringLiteral("t"))
{
    AssistantMessage message;
    message.Role = role;
    message.Text = std::move(text);
    return message;
}

// The roles of each turn, one letter per message, turns separated by blanks.
QString Shape(const QList<QList<AssistantMessage>> &turns)
{
    QStringList shape;
    for (const QList<AssistantMessage> &turn : turns) {
        QString letters;
        for (const AssistantMessage &message : turn)
            letters += QStringLiteral("UAXR").at(int(message.Role));
        shape.append(letters);
    }
    return shape.join(u' ');
}

Http::HttpRequest Post(const FakeProvider &provider, const QString &path = QStringLiteral("/v1/messages"))
{
    Http::HttpRequest request;
    request.Method = "POST";
    request.Url = QUrl(provider.Endpoint() + path);
    request.SetSecretHeader("x-api-key", Key);
    request.SetHeader("Content-Type", ProviderHttp::JsonContentType);
    request.Body = "{}";
    return request;
}

}

class ProviderHttpTest : public QObject
{
    Q_OBJECT

private slots:
    void errorMessageShowsTheProvidersMessageMadeFitToShow_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("error object") << R"({"type":"error","error":{"type":"invalid","message":"  Bad model.  "}})"
                                      << "Bad model.";
        QTest::newRow("error is a string") << R"({"error":"nope"})" << R"({"error":"nope"})";
        QTest::newRow("message is not a string") << R"({"error":{"message":42}})" << R"({"error":{"message":42}})";
        QTest::newRow("not JSON") << "<html><body>Bad gateway</body></html>\n"
                                  << "<html><body>Bad gateway</body></html>";
        QTest::newRow("JSON array") << "[1]" << "[1]";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("key masked") << R"({"error":{"message":"Key sk-test-key-123 is not valid; sk-test-key-123."}})"
                                    << "Key *** is not valid; ***.";
        QTest::newRow("secrets scrubbed") << "Sent Authorization: Bearer abc.def.ghi to https://u:pw@host/x"
                                          << "Sent Authorization: *** to https://u:***@host/x";
    }

    void errorMessageShowsTheProvidersMessageMadeFitToShow()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QString message = ProviderHttp::ErrorMessage(text, Key);
        if (text.contains(u"Authorization"))
            QVERIFY2(!message.contains(u"abc.def.ghi") && !message.contains(u"pw@"), qPrintable(message));
        else
            QCOMPARE(message, expected);
        QVERIFY(!message.contains(u"sk-test-key-123"));
    }

    void errorMessageIsCutAt400Characters()
    {
        QCOMPARE(ProviderHttp::ErrorMessage(QString(400, u'x')), QString(400, u'x'));
        QCOMPARE(ProviderHttp::ErrorMessage(QString(2000, u'x')), QString(400, u'x') + QStringLiteral("..."));
        // Never half of a character made of two code units.
        const QString emoji = QString(399, u'x') + QStringLiteral("\U0001F600") + QStringLiteral("tail");
        QCOMPARE(ProviderHttp::ErrorMessage(emoji), QString(399, u'x') + QStringLiteral("..."));
        // Without a key nothing is replaced.
        QCOMPARE(ProviderHttp::ErrorMessage(QStringLiteral("plain ***")), QStringLiteral("plain ***"));
    }

    void writeJsonWritesOneValue_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << std::optional<QString>() << "{}";
        QTest::newRow("empty") << std::optional<QString>(QString()) << "{}";
        QTest::newRow("blank") << std::optional<QString>(" \r\n\t") << "{}";
        QTest::newRow("not JSON") << std::optional<QString>("{type: object") << "{}";
        QTest::newRow("two documents") << std::optional<QString>("{} {}") << "{}";
        QTest::newRow("schema, member order kept")
            << std::optional<QString>(R"( { "type": "object", "properties": {"z": {"type":"string"}, "a": {}},
                                          "required": ["z"] } )")
            << R"({"type":"object","properties":{"z":{"type":"string"},"a":{}},"required":["z"]})";
        QTest::newRow("array") << std::optional<QString>("[1, \"two\"]") << R"([1,"two"])";
        QTest::newRow("text") << std::optional<QString>("\"x\"") << "\"x\"";
    }

    void writeJsonWritesOneValue()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(QString, expected);
        QCOMPARE(Written(text), expected);
    }

    void turnsGroupRunsOfActionsAndResults_data()
    {
        using R = AssistantRole;
        QTest::addColumn<QList<AssistantRole>>("roles");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QList<R>{} << "";
        QTest::newRow("three questions stay three turns") << QList<R>{R::User, R::User, R::User} << "U U U";
        QTest::newRow("answers too") << QList<R>{R::Assistant, R::Assistant} << "A A";
        QTest::newRow("calls, results, question")
            << QList<R>{R::Action, R::Action, R::Result, R::Result, R::User} << "XX RR U";
        QTest::newRow("a round of actions")
            << QList<R>{R::User, R::Action, R::Result, R::Action, R::Action, R::Result, R::Result, R::Assistant}
            << "U X R XX RR A";
    }

    void turnsGroupRunsOfActionsAndResults()
    {
        QFETCH(QList<AssistantRole>, roles);
        QFETCH(QString, expected);
        QList<AssistantMessage> messages;
        for (AssistantRole role : roles)
            messages.append(Message(role, QString::number(messages.size())));
        const QList<QList<AssistantMessage>> turns = ProviderHttp::Turns(messages);
        QCOMPARE(Shape(turns), expected);
        // The order of the messages is kept.
        int next = 0;
        for (const QList<AssistantMessage> &turn : turns)
            for (const AssistantMessage &message : turn)
                QCOMPARE(message.Text, QString::number(next++));
    }

    void jsonIsCompactUtf8InMemberOrder()
    {
        const QByteArray body = ProviderHttp::Json([](boost::json::value &document) {
            boost::json::object &root = document.emplace_object();
            root["model"] = "m";
            root["max_tokens"] = 16000;
            root["stream"] = true;
            root["a"] = "Grüße \"quoted\"\n";
        });
        const QByteArray expected = "{\"model\":\"m\",\"max_tokens\":16000,\"stream\":true,\"a\":\"Grüße \\\"quoted\\\"\\n\"}";
        QCOMPARE(body, expected);
        QCOMPARE(QByteArray(ProviderHttp::JsonContentType), QByteArray("application/json; charset=utf-8"));
    }

    void theSharedClientHasTheLongLimit()
    {
        QCOMPARE(&ProviderHttp::Client(), &ProviderHttp::Client());
        QCOMPARE(ProviderHttp::Client().Timeout(), std::chrono::milliseconds(std::chrono::seconds(600)));
    }

    void successIsReturnedWithItsBody()
    {
        FakeProvider provider;
        provider.Server().on("POST", "/v1/messages", HttpTestResponse::json(201, R"({"ok":true})"));
        const Http::HttpResponse response = Await(
            ProviderHttp::SendAsync(provider.Client(), Post(provider), QStringLiteral("Anthropic"), Key, {}));
        QCOMPARE(response.StatusCode, 201);
        QCOMPARE(response.Body, QByteArray(R"({"ok":true})"));
        QCOMPARE(provider.Server().requests().at(0).header("x-api-key"), std::optional<QByteArray>("sk-test-key-123"));
    }

    void refusedRequestsBecomeSentences_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("expected");
        const QByteArray json = "application/json";
        const QByteArray html = "text/html";
        QTest::newRow("401 JSON") << 401 << QByteArray(R"({"error":{"message":"invalid x-api-key"}})") << json
                                  << "Anthropic refused the key: invalid x-api-key Check it, and save it again.";
        QTest::newRow("401 key echoed") << 401 << QByteArray(R"({"error":{"message":"bad key sk-test-key-123"}})")
                                        << json << "Anthropic refused the key: bad key *** Check it, and save it again.";
        QTest::newRow("403 JSON")
            << 403 << QByteArray(R"({"error":{"message":"No access to this model."}})") << json
            << "Anthropic would not allow this with the key: No access to this model. Check the key's permissions, "
               "and save it again if you change them.";
        QTest::newRow("429 body not shown") << 429 << QByteArray(R"({"error":{"message":"slow down"}})") << json
                                            << "Anthropic is rate limiting this key. Wait a moment and ask again.";
        QTest::newRow("500 HTML") << 500 << QByteArray("<html><h1>Internal error</h1></html>\r\n") << html
                                  << "Anthropic said 500: <html><h1>Internal error</h1></html>";
        QTest::newRow("400 JSON") << 400 << QByteArray(R"({"error":{"message":"max_tokens too big"}})") << json
                                  << "Anthropic said 400: max_tokens too big";
        QTest::newRow("529 empty") << 529 << QByteArray() << json << "Anthropic said 529: ";
        QTest::newRow("401 long body") << 401 << QByteArray(2000, 'y') << html
                                       << "Anthropic refused the key: " + QString(400, u'y') +
                                              "... Check it, and save it again.";
    }

    void refusedRequestsBecomeSentences()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, expected);
        FakeProvider provider;
        provider.Server().on("POST", "/v1/messages", HttpTestResponse::text(status, body, contentType));
        QString type;
        const QString message = ErrorOf(
            ProviderHttp::SendAsync(provider.Client(), Post(provider), QStringLiteral("Anthropic"), Key, {}), &type);
        QCOMPARE(message, expected);
        QCOMPARE(type, QStringLiteral("Tarnwell::Assistant::AssistantException"));
        // No retry, also not for 429.
        QCOMPARE(provider.Server().requests().size(), 1);
    }

    void keyThatWouldBreakItsHeaderIsRefusedBeforeSending_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("line feed") << QByteArray("sk-a\nX-Injected: 1");
        QTest::newRow("carriage return") << QByteArray("sk-a\rb");
        QTest::newRow("CR LF") << QByteArray("sk-a\r\nb");
        QTest::newRow("NUL") << QByteArray("sk-a\0b", 6);
        QTest::newRow("DEL") << QByteArray("sk-a\x7F");
    }

    void keyThatWouldBreakItsHeaderIsRefusedBeforeSending()
    {
        QFETCH(QByteArray, key);
        FakeProvider provider;
        provider.Server().on("POST", "/v1/messages", HttpTestResponse::json(200, "{}"));
        const SecretText bad(std::string_view(key.constData(), std::size_t(key.size())));
        Http::HttpRequest request = Post(provider);
        request.SetSecretHeader("x-api-key", bad);
        QCOMPARE(ErrorOf(ProviderHttp::SendAsync(provider.Client(), request, QStringLiteral("OpenAI"), bad, {})),
                 QStringLiteral("The OpenAI key has a line break or another control character in it. "
                                "Save the key again as one line."));
        QCOMPARE(provider.Server().requests().size(), 0);
    }

    void keyNeverFollowsARedirectToAnotherOrigin()
    {
        FakeProvider provider;
        FakeProvider elsewhere;
        elsewhere.Server().on("GET", "/v1/models", HttpTestResponse::json(200, R"({"data":[]})"));
        provider.Server().on("GET", "/v1/models",
                             HttpTestResponse::redirect(307, elsewhere.Server().url(QStringLiteral("/v1/models")).toEncoded())
                                 .withHeader("Content-Type", "text/plain"));
        Http::HttpRequest request;
        request.Url = QUrl(provider.Endpoint() + QStringLiteral("/v1/models"));
        request.SetSecretHeader("x-api-key", Key);
        const QString message =
            ErrorOf(ProviderHttp::SendAsync(provider.Client(), request, QStringLiteral("Anthropic"), Key, {}));
        QCOMPARE(message, QStringLiteral("Anthropic said 307: "));
        QCOMPARE(elsewhere.Server().requests().size(), 0);
    }

    void redirectWithinTheSameOriginIsFollowed()
    {
        FakeProvider provider;
        provider.Server().on("GET", "/v1/models", HttpTestResponse::redirect(308, "/v2/models"));
        provider.Server().on("GET", "/v2/models", HttpTestResponse::json(200, R"({"data":[]})"));
        Http::HttpRequest request;
        request.Url = QUrl(provider.Endpoint() + QStringLiteral("/v1/models"));
        request.SetSecretHeader("x-api-key", Key);
        const Http::HttpResponse response =
            Await(ProviderHttp::SendAsync(provider.Client(), request, QStringLiteral("Anthropic"), Key, {}));
        QCOMPARE(response.StatusCode, 200);
        const HttpTestRequest last = provider.Server().requests().constLast();
        QCOMPARE(last.target, QByteArray("/v2/models"));
        QCOMPARE(last.header("x-api-key"), std::optional<QByteArray>("sk-test-key-123"));
    }

    void networkFailuresPassThrough()
    {
        QString type;
        Http::HttpRequest request;
        {
            FakeProvider closed;
            request.Url = QUrl(closed.Endpoint() + QStringLiteral("/v1/models"));
        }
        const Tarnwell::Core::Http::HttpClient client(std::chrono::seconds(10));
        ErrorOf(ProviderHttp::SendAsync(client, request, QStringLiteral("Anthropic"), Key, {}), &type);
        QCOMPARE(type, QStringLiteral("Tarnwell::Core::Http::HttpRequestException"));
    }
};

TARNWELL_TEST_MAIN(ProviderHttpTest)
#include "ProviderHttpTest.moc"
