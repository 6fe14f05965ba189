#include "TarnwellConfig.h"
#include "core/Errors.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "core/resources/ResourceGraphService.h"
#include "support/FileBytes.h"
#include "support/TaskOutcome.h"
#include "support/TestMain.h"
#include "support/http/HttpTestServer.h"
#include "support/tls/TestCertificates.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>

using namespace Tarnwell::Core;
using namespace Tarnwell::Core::Identity;
using namespace Tarnwell::Core::Resources;
using namespace Tarnwell::Testing;
using namespace std::chrono_literals;
namespace json = boost::json;

namespace {

const QByteArray QueryPath = "/providers/Microsoft.ResourceGraph/resources";
const QByteArray Token = "graph-token-0123456789";

// Hands out a fixed token, or fails, and remembers what it was asked for. Safe to use
// from several threads.
class FakeCredential final : public TokenCredential
{
public:
    bool refuse = false;

    QList<TokenRequestContext> requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

    QCoro::Task<AccessToken> GetTokenAsync(TokenRequestContext context, std::stop_token) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_requests.append(context);
        }
        if (refuse)
            throw InvalidOperationException(QStringLiteral("Sign in again in the browser."));
        co_return AccessToken{SecretText(std::string_view(Token.constData(), std::size_t(Token.size()))),
                              QDateTime::currentDateTimeUtc().addSecs(3600)};
    }

private:
    mutable QMutex m_mutex;
    QList<TokenRequestContext> m_requests;
};

using QueryOutcome = Tarnwell::Testing::Outcome<std::vector<json::value>>;

// The status of the answer the query was refused with, if it was refused.
std::optional<int> statusOf(const QueryOutcome &outcome)
{
    try {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
    } catch (const Http::HttpRequestException &failure) {
        return failure.StatusCode();
    } catch (...) {
    }
    return std::nullopt;
}

QueryOutcome query(IResourceGraphService &service, const QString &text, std::optional<QString> tenant = std::nullopt,
              std::stop_token token = {})
{
    return settle(service.QueryAsync(text, std::move(tenant), token), 60s);
}

QByteArray rowsJson(int first, int count)
{
    json::array rows;
    for (int i = first; i < first + count; ++i)
        rows.push_back(json::object{{"id", "/subscriptions/s/resourceGroups/g/providers/x/" + std::to_string(i)},
                                    {"n", i}});
    const std::string text = json::serialize(rows);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray page(int first, int count, const QByteArray &skipToken = {})
{
    QByteArray body = R"({"totalRecords":2017,"count":)" + QByteArray::number(count) + R"(,"data":)" + rowsJson(first, count);
    if (!skipToken.isNull())
        body += R"(,"$skipToken":")" + skipToken + "\"";
    return body + R"(,"facets":[],"resultTruncated":"false"})";
}

// The body a page request must carry, byte for byte.
QByteArray expectedBody(const QByteArray &queryJson, const QByteArray &skipToken = {})
{
    QByteArray options = "{";
    if (!skipToken.isNull())
        options += R"("$skipToken":")" + skipToken + "\",";
    options += R"("$top":1000,"resultFormat":"objectArray"})";
    return R"({"query":)" + queryJson + R"(,"options":)" + options + "}";
}

// A recorded answer from the transcripts folder, with its line ends as the row asks.
QByteArray transcript(const QString &name, bool crlf)
{
    return SourceText(QStringLiteral("tests/core/resources/transcripts/") + name, crlf);
}

std::unique_ptr<ResourceGraphService> serviceFor(const HttpTestServer &server, std::shared_ptr<FakeCredential> credential,
                                                 std::shared_ptr<const Http::HttpClient> client = nullptr)
{
    QUrl base = server.url();
    base.setPath(QString());
    return std::make_unique<ResourceGraphService>(std::move(credential), base.toString(), std::move(client));
}

}

class ResourceGraphServiceTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakeCredential> m_credential;

    // One query of a server that answers every request with the body; how many requests
    // it was sent into `requests`.
    QueryOutcome queryAnswered(const QByteArray &body, const QString &text, qsizetype *requests = nullptr)
    {
        HttpTestServer server;
        server.on("POST", QueryPath, HttpTestResponse::json(200, body));
        auto service = serviceFor(server, m_credential);
        QueryOutcome outcome = query(*service, text);
        if (requests)
            *requests = server.requests().size();
        return outcome;
    }

private slots:
    void init() { m_credential = std::make_shared<FakeCredential>(); }

    void onePageSendsOneRequestWithTheExactBody()
    {
        HttpTestServer server;
        server.on("POST", QueryPath, HttpTestResponse::json(200, page(0, 3)));
        auto service = serviceFor(server, m_credential);
        const QString text = QStringLiteral("resources\r\n| where type =~ \"microsoft.sql/servers\" and name !~ 'x\\y'\r\n| "
                                            "project id, name, café");

        const QueryOutcome outcome = query(*service, text, QStringLiteral("contoso.example"));

        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage()));
        QCOMPARE(outcome.value->size(), std::size_t(3));
        const QList<HttpTestRequest> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        const HttpTestRequest &request = requests[0];
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.target, QueryPath + "?api-version=2022-10-01");
        QCOMPARE(request.header("Authorization"), std::optional<QByteArray>("Bearer " + Token));
        QCOMPARE(request.header("Content-Type"), std::optional<QByteArray>("application/json; charset=utf-8"));
        // The tenant goes to the token request only.
        QCOMPARE(request.body, expectedBody(QByteArray(R"("resources\r\n| where type =~ \"microsoft.sql/servers\" and )"
                                                       R"(name !~ 'x\\y'\r\n| project id, name, )") +
                                            "caf\xC3\xA9\""));
        QVERIFY(!request.body.contains("skipToken"));
        QVERIFY(!request.body.contains("contoso"));
    }

    void theTokenIsForResourceManagerInTheGivenTenant_data()
    {
        QTest::addColumn<std::optional<QString>>("tenant");
        QTest::newRow("tenant") << std::optional<QString>(QStringLiteral("72f988bf-86f1-41af-91ab-2d7cd011db47"));
        QTest::newRow("none") << std::optional<QString>();
    }

    void theTokenIsForResourceManagerInTheGivenTenant()
    {
        QFETCH(std::optional<QString>, tenant);
        HttpTestServer server;
        server.on("POST", QueryPath, HttpTestResponse::json(200, page(0, 1)));
        auto service = serviceFor(server, m_credential);

        const QueryOutcome outcome = query(*service, QStringLiteral("resources"), tenant);

        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage()));
        QUrl base = server.url();
        base.setPath(QString());
        TokenRequestContext expected;
        expected.Scopes = {base.toString() + QStringLiteral("/.default")};
        expected.TenantId = tenant;
        QCOMPARE(m_credential->requests(), QList<TokenRequestContext>{expected});
    }

    void threePagesGiveEveryRowInOrderWithOneToken()
    {
        HttpTestServer server;
        server.once("POST", QueryPath, HttpTestResponse::json(200, page(0, 1000, "page-2+/=")));
        server.once("POST", QueryPath, HttpTestResponse::json(200, page(1000, 1000, "page-3")));
        server.once("POST", QueryPath, HttpTestResponse::json(200, page(2000, 17)));
        QTemporaryDir logFolder;
        const std::optional<QString> logPath = Diagnostics::DiagnosticLog::TurnOn(logFolder.path());
        QVERIFY(logPath);
        auto service = serviceFor(server, m_credential);

        const QueryOutcome outcome = query(*service, QStringLiteral("resources | project id"));
        Diagnostics::DiagnosticLog::TurnOff();

        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage()));
        QCOMPARE(outcome.value->size(), std::size_t(2017));
        for (std::size_t i = 0; i < outcome.value->size(); ++i) {
            const json::value &row = (*outcome.value)[i];
            QVERIFY(row.is_object());
            QCOMPARE(row.at("n").to_number<std::int64_t>(), std::int64_t(i));
        }
        QCOMPARE(m_credential->requests().size(), 1);
        const QList<HttpTestRequest> requests = server.requests();
        QCOMPARE(requests.size(), 3);
        const QByteArray queryJson = R"("resources | project id")";
        QCOMPARE(requests[0].body, expectedBody(queryJson));
        QCOMPARE(requests[1].body, expectedBody(queryJson, "page-2+/="));
        QCOMPARE(requests[2].body, expectedBody(queryJson, "page-3"));
        for (const HttpTestRequest &request : requests)
            QCOMPARE(request.header("Authorization"), std::optional<QByteArray>("Bearer " + Token));

        // One "Azure" entry per page, and neither the token nor the query in the log.
        QFile log(*logPath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QCOMPARE(text.count("[Azure] POST 127.0.0.1" + QueryPath + " 200 in "), 3);
        QVERIFY(!text.contains(Token));
        QVERIFY(!text.contains("project id"));
    }

    void rowsAreKeptAsTheServiceSentThem()
    {
        HttpTestServer server;
        server.on("POST", QueryPath,
                  HttpTestResponse::json(200, R"({"data":[{"name":"a","tags":{"x":null}},42,"text",null,[1,2]],"extra":1})"));
        auto service = serviceFor(server, m_credential);

        const QueryOutcome outcome = query(*service, QStringLiteral("q"));

        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage()));
        const json::array expected = json::parse(R"([{"name":"a","tags":{"x":null}},42,"text",null,[1,2]])").as_array();
        QCOMPARE(outcome.value->size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            QVERIFY2((*outcome.value)[i] == expected[i], json::serialize((*outcome.value)[i]).c_str());
    }

    void missingMembersEndTheQuery_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("rows");
        QTest::newRow("no data, no token") << QByteArray(R"({"totalRecords":0,"count":0})") << 0;
        QTest::newRow("empty token") << QByteArray(R"({"data":[{"a":1}],"$skipToken":""})") << 1;
        QTest::newRow("null token") << QByteArray(R"({"data":[{"a":1}],"$skipToken":null})") << 1;
        QTest::newRow("token in another letter case") << QByteArray(R"({"data":[{"a":1}],"$SkipToken":"t"})") << 1;
        QTest::newRow("empty data") << QByteArray(R"({"data":[]})") << 0;
    }

    void missingMembersEndTheQuery()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, rows);
        qsizetype requests = 0;
        const QueryOutcome outcome = queryAnswered(body, QStringLiteral("q"), &requests);

        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage()));
        QCOMPARE(outcome.value->size(), std::size_t(rows));
        QCOMPARE(requests, 1);
    }

    void aTokenSentAgainStopsTheQuery_data()
    {
        QTest::addColumn<QByteArrayList>("tokens");
        QTest::addColumn<int>("requests");
        QTest::newRow("the token it was sent") << QByteArrayList{"t1", "t1"} << 2;
        QTest::newRow("an earlier token") << QByteArrayList{"t1", "t2", "t1"} << 3;
    }

    void aTokenSentAgainStopsTheQuery()
    {
        QFETCH(QByteArrayList, tokens);
        QFETCH(int, requests);
        HttpTestServer server;
        for (const QByteArray &token : tokens)
            server.once("POST", QueryPath, HttpTestResponse::json(200, page(0, 2, token)));
        server.on("POST", QueryPath, HttpTestResponse::json(200, page(0, 2)));
        auto service = serviceFor(server, m_credential);

        const QueryOutcome outcome = query(*service, QStringLiteral("q"));

        QCOMPARE(outcome.errorType(), QStringLiteral("Tarnwell::Core::InvalidOperationException"));
        QCOMPARE(outcome.errorMessage(),
                 QStringLiteral("Resource Graph sent a continuation token it had sent before, so the query was stopped."));
        QCOMPARE(server.requests().size(), requests);
    }

    void failuresGiveTheirTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<std::optional<QByteArray>>("reason");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("message");
        const std::optional<QByteArray> standard;
        const QString http = QStringLiteral("Tarnwell::Core::Http::HttpRequestException");
        const QString invalid = QStringLiteral("Tarnwell::Core::InvalidOperationException");

        QTest::newRow("code and message")
            << 400 << QByteArray(R"({"error":{"code":"BadRequest","message":"Please provide below info when asking for support.","details":[]}})")
            << standard << http
            << QStringLiteral("Resource Graph query failed (400): BadRequest: Please provide below info when asking for support.");
        QTest::newRow("message only") << 400 << QByteArray(R"({"error":{"message":"Query is invalid."}})") << standard << http
                                      << QStringLiteral("Resource Graph query failed (400): : Query is invalid.");
        QTest::newRow("code only") << 403 << QByteArray(R"({"error":{"code":"AuthorizationFailed"}})") << standard << http
                                   << QStringLiteral("Resource Graph query failed (403): AuthorizationFailed: ");
        QTest::newRow("members not text") << 400 << QByteArray(R"({"error":{"code":7,"message":null}})") << standard << http
                                          << QStringLiteral("Resource Graph query failed (400): : ");
        QTest::newRow("html page") << 502 << QByteArray("<html><body>Bad gateway</body></html>") << standard << http
                                   << QStringLiteral("Resource Graph query failed (502): Bad Gateway");
        QTest::newRow("empty body, own reason") << 503 << QByteArray() << std::optional<QByteArray>("Busy Now") << http
                                                << QStringLiteral("Resource Graph query failed (503): Busy Now");
        QTest::newRow("empty body, no reason") << 500 << QByteArray() << std::optional<QByteArray>("") << http
                                               << QStringLiteral("Resource Graph query failed (500): Unknown error");
        QTest::newRow("json without error") << 429 << QByteArray(R"({"message":"slow down"})") << standard << http
                                            << QStringLiteral("Resource Graph query failed (429): Too Many Requests");
        QTest::newRow("json not an object") << 400 << QByteArray(R"(["BadRequest"])") << standard << http
                                            << QStringLiteral("Resource Graph query failed (400): Bad Request");
        QTest::newRow("error not an object") << 401 << QByteArray(R"({"error":"InvalidAuthenticationToken"})")
                                             << standard << http
                                             << QStringLiteral("Resource Graph query failed (401): Unauthorized");

        QTest::newRow("null answer") << 200 << QByteArray("null") << standard << invalid
                                     << QStringLiteral("Resource Graph returned an empty response.");
        QTest::newRow("null answer with blanks") << 200 << QByteArray(" null\r\n") << standard << invalid
                                                 << QStringLiteral("Resource Graph returned an empty response.");
        QTest::newRow("html answer") << 200 << QByteArray("<html>signed out</html>") << standard << invalid
                                     << QStringLiteral("Resource Graph returned an answer that is not JSON (syntax error at byte 0).");
        QTest::newRow("cut-off answer") << 200 << QByteArray(R"({"data":[)") << standard << invalid
                                        << QStringLiteral("Resource Graph returned an answer that is not JSON (incomplete JSON at byte 9).");
        QTest::newRow("empty answer") << 200 << QByteArray() << standard << invalid
                                      << QStringLiteral("Resource Graph returned an answer that is not JSON (incomplete JSON at byte 0).");
        QTest::newRow("answer not an object") << 200 << QByteArray("[]") << standard << invalid
                                              << QStringLiteral("Resource Graph returned an answer that is not a JSON object.");
        QTest::newRow("null rows") << 200 << QByteArray(R"({"data":null})") << standard << invalid
                                   << QStringLiteral("Resource Graph returned an answer whose rows are not a list.");
        QTest::newRow("rows not a list") << 200 << QByteArray(R"({"data":{"a":1}})") << standard << invalid
                                         << QStringLiteral("Resource Graph returned an answer whose rows are not a list.");
        QTest::newRow("token not text") << 200 << QByteArray(R"({"data":[],"$skipToken":5})") << standard << invalid
                                        << QStringLiteral("Resource Graph returned a continuation token that is not text.");
    }

    void failuresGiveTheirTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(std::optional<QByteArray>, reason);
        QFETCH(QString, type);
        QFETCH(QString, message);
        HttpTestServer server;
        HttpTestResponse answer = HttpTestResponse::text(status, body, "text/html");
        if (reason)
            answer = answer.withReason(*reason);
        server.on("POST", QueryPath, answer);
        auto service = serviceFor(server, m_credential);

        const QueryOutcome outcome = query(*service, QStringLiteral("q"));

        QVERIFY(!outcome.value);
        QCOMPARE(outcome.errorType(), type);
        QCOMPARE(outcome.errorMessage(), message);
        const bool refused = type == QLatin1String("Tarnwell::Core::Http::HttpRequestException");
        QCOMPARE(statusOf(outcome), refused ? std::optional<int>(status) : std::nullopt);
    }

    void aFailedLaterPageDropsEarlierRows()
    {
        HttpTestServer server;
        server.once("POST", QueryPath, HttpTestResponse::json(200, page(0, 1000, "next")));
        server.on("POST", QueryPath, HttpTestResponse::json(404, R"({"error":{"code":"NotFound","message":"Gone."}})"));
        auto service = serviceFor(server, m_credential);

        const QueryOutcome outcome = query(*service, QStringLiteral("q"));

        QVERIFY(!outcome.value);
        QCOMPARE(outcome.errorMessage(), QStringLiteral("Resource Graph query failed (404): NotFound: Gone."));
        QCOMPARE(statusOf(outcome), std::optional<int>(404));
        QCOMPARE(server.requests().size(), 2);
    }

    void aRefusedTokenSendsNothing()
    {
        HttpTestServer server;
        server.on("POST", QueryPath, HttpTestResponse::json(200, page(0, 1)));
        m_credential->refuse = true;
        auto service = serviceFor(server, m_credential);

        const QueryOutcome outcome = query(*service, QStringLiteral("q"));

        QCOMPARE(outcome.errorType(), QStringLiteral("Tarnwell::Core::InvalidOperationException"));
        QCOMPARE(outcome.errorMessage(), QStringLiteral("Sign in again in the browser."));
        QCOMPARE(server.requests().size(), 0);
    }

    void aSlowAnswerRunsOutOfTime()
    {
        HttpTestServer server;
        server.on("POST", QueryPath, HttpTestResponse::stall());
        auto service = serviceFor(server, m_credential, std::make_shared<Http::HttpClient>(300ms));

        const QueryOutcome outcome = query(*service, QStringLiteral("q"));

        QCOMPARE(outcome.errorType(), QStringLiteral("Tarnwell::Core::TimeoutException"));
        QVERIFY2(outcome.elapsedMs >= 250 && outcome.elapsedMs < 5000, qPrintable(QString::number(outcome.elapsedMs)));
    }

    void theSharedClientAllowsEachRequestOneHundredSeconds()
    {
        QCOMPARE(ResourceGraphService::SharedClient().Timeout(), std::chrono::milliseconds(100s));
        QCOMPARE(&ResourceGraphService::SharedClient(), &ResourceGraphService::SharedClient());
    }

    void aStopEndsTheQuery()
    {
        HttpTestServer server;
        server.once("POST", QueryPath, HttpTestResponse::json(200, page(0, 5, "more")));
        server.on("POST", QueryPath, HttpTestResponse::stall());
        auto service = serviceFor(server, m_credential);
        std::stop_source stop;
        // Owned here, so it can never fire after the test has ended.
        QTimer stopper;
        stopper.setSingleShot(true);
        connect(&stopper, &QTimer::timeout, this, [&stop] { stop.request_stop(); });
        stopper.start(300ms);

        const QueryOutcome outcome = query(*service, QStringLiteral("q"), std::nullopt, stop.get_token());

        QCOMPARE(outcome.errorType(), QStringLiteral("Tarnwell::Core::OperationCanceledException"));
        QVERIFY2(outcome.elapsedMs < 5000, qPrintable(QString::number(outcome.elapsedMs)));
        QCOMPARE(server.requests().size(), 2);
    }

    void queriesRunAtOnceOnSeveralThreadsThroughTheSharedClient()
    {
        HttpTestServer server;
        server.on("POST", QueryPath, [](const HttpTestRequest &request) {
            // Each query's pages are told apart by its own query text.
            const json::value body = json::parse(std::string_view(request.body.constData(), std::size_t(request.body.size())));
            const std::string name(body.at("query").as_string());
            const json::value *token = body.at("options").as_object().if_contains("$skipToken");
            const int part = token ? std::stoi(std::string(token->as_string())) : 0;
            QByteArray rows = "[";
            for (int i = 0; i < 50; ++i)
                rows += (i ? "," : "") + QByteArray("\"") + QByteArray::fromStdString(name) + "-" + QByteArray::number(part * 50 + i) + "\"";
            rows += "]";
            QByteArray answer = R"({"data":)" + rows;
            if (part < 3)
                answer += ",\"$skipToken\":\"" + QByteArray::number(part + 1) + "\"";
            return HttpTestResponse::json(200, answer + "}").withDelay(5ms);
        });
        auto service = serviceFor(server, m_credential);

        constexpr int Threads = 4;
        std::vector<QueryOutcome> outcomes(Threads);
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < Threads; ++t)
            threads.emplace_back(QThread::create([&, t] { outcomes[t] = query(*service, QStringLiteral("q%1").arg(t)); }));
        for (auto &thread : threads)
            thread->start();
        for (auto &thread : threads)
            QVERIFY(thread->wait(60000));

        for (int t = 0; t < Threads; ++t) {
            QVERIFY2(outcomes[t].value, qPrintable(outcomes[t].errorMessage()));
            QCOMPARE(outcomes[t].value->size(), std::size_t(200));
            for (std::size_t i = 0; i < 200; ++i)
                QCOMPARE(QString::fromStdString(std::string((*outcomes[t].value)[i].as_string())),
                         QStringLiteral("q%1-%2").arg(t).arg(i));
        }
        QCOMPARE(server.requests().size(), Threads * 4);
    }

    void worksOverHttps()
    {
        TestCertificates certificates;
        const TestCertificate &leaf = certificates.certificate(TestCertificateKind::Trusted);
        HttpTestServer server(leaf.certificatePem, leaf.keyPem);
        server.on("POST", QueryPath, HttpTestResponse::json(200, page(0, 2)));
        QUrl base = server.url();
        base.setPath(QString());
        base.setHost(QStringLiteral("localhost"));
        ResourceGraphService service(m_credential, base.toString(),
                                     std::make_shared<Http::HttpClient>(Http::HttpClient::DefaultTimeout,
                                                                  HttpTestServer::trusting(certificates.authority().certificatePem)));

        const QueryOutcome outcome = query(service, QStringLiteral("q"));

        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage()));
        QCOMPARE(outcome.value->size(), std::size_t(2));
        QCOMPARE(m_credential->requests().at(0).Scopes, QStringList{base.toString() + QStringLiteral("/.default")});
    }

    void theAddressIsChecked_data()
    {
        QTest::addColumn<std::optional<QString>>("address");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("build setting") << std::optional<QString>() << QString::fromUtf8(Tarnwell::Config::ResourceManagerUrl);
        QTest::newRow("trailing slash") << std::optional<QString>(QStringLiteral("https://management.example/"))
                                        << QStringLiteral("https://management.example");
        QTest::newRow("loopback http") << std::optional<QString>(QStringLiteral("http://127.0.0.1:8080"))
                                       << QStringLiteral("http://127.0.0.1:8080");
        QTest::newRow("remote http") << std::optional<QString>(QStringLiteral("http://management.example")) << QString();
        QTest::newRow("with a path") << std::optional<QString>(QStringLiteral("https://management.example/x")) << QString();
        QTest::newRow("with a query") << std::optional<QString>(QStringLiteral("https://management.example?a=1")) << QString();
        QTest::newRow("not an address") << std::optional<QString>(QStringLiteral("management")) << QString();
    }

    void theAddressIsChecked()
    {
        QFETCH(std::optional<QString>, address);
        QFETCH(QString, expected);
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(ArgumentException, ResourceGraphService(m_credential, address));
            return;
        }
        const ResourceGraphService service(m_credential, address);
        QCOMPARE(service.ResourceManagerAddress().toString(), expected);
    }

    void recordedPagesArriveInPieces_data()
    {
        QTest::addColumn<bool>("crlf");
        QTest::newRow("LF") << false;
        QTest::newRow("CRLF") << true;
    }

    void recordedPagesArriveInPieces()
    {
        QFETCH(bool, crlf);
        HttpTestServer server;
        server.once("POST", QueryPath, HttpTestResponse::json(200, transcript(QStringLiteral("page-1.json"), crlf)).inPieces(7));
        server.once("POST", QueryPath, HttpTestResponse::json(200, transcript(QStringLiteral("page-2.json"), crlf)).inPieces(7));
        auto service = serviceFor(server, m_credential);

        const QueryOutcome outcome = query(*service, QStringLiteral("resources"));

        QVERIFY2(outcome.value, qPrintable(outcome.errorMessage()));
        QStringList names;
        for (const json::value &row : *outcome.value)
            names << QString::fromUtf8(row.at("name").as_string().c_str());
        QCOMPARE(names, QStringList({QStringLiteral("Orders"), QStringLiteral("Billing"), QStringLiteral("People")}));
        const QList<HttpTestRequest> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].body,
                 expectedBody(R"("resources")",
                              "ew0KICAiJGlkIjogIjEiLA0KICAiTWF4Um93cyI6IDIsDQogICJSb3dzVG9Ta2lwIjogMiwNCiAgIkt1c3RvQ2x1c3Rl"
                              "clVybCI6ICJodHRwczovL2FyZy1uZXUtdGVzdC5hcmcuY29yZS53aW5kb3dzLm5ldCINCn0="));
    }

    void errorDetailsNameTheCause_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("crlf");
        QTest::addColumn<QString>("message");

        const QString badQuery = QStringLiteral(
            "Resource Graph query failed (400): InvalidQuery: Query is invalid. Please refer to the documentation for "
            "the Azure Resource Graph service and fix the error before retrying. UnknownFunction: Unknown function: "
            "'cout'. BadRequest: Please provide below info when asking for support: timestamp = "
            "2026-12-17T10:22:31.4431823Z, correlationId = 3ac5d1f0-6b1e-4b7e-9d0a-5c2f9e1b7d44.");
        const QString throttled = QStringLiteral(
            "Resource Graph query failed (429): RateLimiting: Client application has been throttled and should not "
            "attempt to repeat the request until an amount of time has elapsed. Please see "
            "https://aka.ms/resourcegraph-throttling for help. RateLimiting: Please provide below info when asking "
            "for support: timestamp = 2026-12-17T10:23:02.1180551Z, correlationId = "
            "9d2e44a1-0f6b-4c59-8a7e-3b1c6d5e2f90.");
        QTest::newRow("bad query, LF") << QStringLiteral("error-400-details.json") << 400 << false << badQuery;
        QTest::newRow("bad query, CRLF") << QStringLiteral("error-400-details.json") << 400 << true << badQuery;
        QTest::newRow("throttled, LF") << QStringLiteral("error-429-throttled.json") << 429 << false << throttled;
        QTest::newRow("throttled, CRLF") << QStringLiteral("error-429-throttled.json") << 429 << true << throttled;
    }

    void errorDetailsNameTheCause()
    {
        QFETCH(QString, name);
        QFETCH(int, status);
        QFETCH(bool, crlf);
        QFETCH(QString, message);
        HttpTestServer server;
        server.on("POST", QueryPath, HttpTestResponse::json(status, transcript(name, crlf)).inPieces(7));
        auto service = serviceFor(server, m_credential);

        const QueryOutcome outcome = query(*service, QStringLiteral("resources | cout"));

        QCOMPARE(outcome.errorType(), QStringLiteral("Tarnwell::Core::Http::HttpRequestException"));
        QCOMPARE(outcome.errorMessage(), message);
        QCOMPARE(statusOf(outcome), std::optional<int>(status));
    }

    void aCutAnswerIsNotTakenForTheWhole_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");

        QTest::newRow("with the total")
            << QByteArray(R"({"totalRecords":1523,"count":1000,"data":)") + rowsJson(0, 1000) +
                   R"(,"facets":[],"resultTruncated":"true"})"
            << QStringLiteral("Resource Graph cut the answer short: 1,000 of 1,523 rows came back, with no way to "
                              "read the rest.");
        QTest::newRow("without the total")
            << QByteArray(R"({"count":2,"data":)") + rowsJson(0, 2) + R"(,"resultTruncated":"true"})"
            << QStringLiteral("Resource Graph cut the answer short after 2 rows, with no way to read the rest.");
        QTest::newRow("an empty token")
            << QByteArray(R"({"totalRecords":5,"data":)") + rowsJson(0, 1) +
                   R"(,"$skipToken":"","resultTruncated":"true"})"
            << QStringLiteral("Resource Graph cut the answer short: 1 of 5 rows came back, with no way to read the "
                              "rest.");
    }

    void aCutAnswerIsNotTakenForTheWhole()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        const QueryOutcome outcome = queryAnswered(body, QStringLiteral("resources | project name"));

        QVERIFY(!outcome.value);
        QCOMPARE(outcome.errorType(), QStringLiteral("Tarnwell::Core::InvalidOperationException"));
        QCOMPARE(outcome.errorMessage(), message);
    }

    void aCredentialIsRequired()
    {
        QVERIFY_THROWS_EXCEPTION(ArgumentException, ResourceGraphService(nullptr));
    }
};

TARNWELL_TEST_MAIN(ResourceGraphServiceTest)
#include "ResourceGraphServiceTest.moc"
