#include "core/Errors.h"
#include "core/diagnostics/DiagnosticHttp.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "support/AwaitTask.h"
#include "support/LogTurnedOn.h"
#include "support/TestMain.h"
#include "support/http/HttpTestServer.h"
#include "support/tls/TestCertificates.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <QTimer>

#include <QCoroTask>

#include <atomic>
#include <thread>

using namespace Tarnwell::Core;
using namespace Tarnwell::Core::Diagnostics;
using namespace Tarnwell::Testing;
using namespace std::chrono_literals;

namespace {

// Runs the calling thread's events until the task ends and gives its result or throws
// its exception.
template<typename T>
T await(QCoro::Task<T> task)
{
    return Tarnwell::Testing::awaitTask(std::move(task));
}

Http::HttpRequest get(const QUrl &url)
{
    Http::HttpRequest request;
    request.Url = url;
    return request;
}

// The outcome of a send, for the test thread to look at.
struct Outcome {
    std::optional<Http::HttpResponse> response;
    QString errorType;
    QString errorMessage;
    std::optional<int> errorStatus;
    qint64 elapsedMs = 0;
};

Outcome send(const Http::HttpClient &client, Http::HttpRequest request, std::stop_token token = {})
{
    Outcome outcome;
    QElapsedTimer timer;
    timer.start();
    try {
        outcome.response = await(DiagnosticHttp::SendAsync(client, std::move(request), token));
    } catch (const Http::HttpRequestException &error) {
        outcome.errorType = error.typeName();
        outcome.errorMessage = error.message();
        outcome.errorStatus = error.StatusCode();
    } catch (const Exception &error) {
        outcome.errorType = error.typeName();
        outcome.errorMessage = error.message();
    }
    outcome.elapsedMs = timer.elapsed();
    return outcome;
}

// A port nobody listens on: a server's, after it has closed.
quint16 closedPort()
{
    HttpTestServer server;
    return server.port();
}

}

class DiagnosticHttpTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<Tarnwell::Testing::LogTurnedOn> m_log;

    QStringList entries(const QString &area) const { return m_log->entries(area); }

    QByteArray logText() const { return m_log->text(); }

    // The one "Azure" entry, matched against a pattern whose (\d+) is the duration.
    qint64 onlyEntryDuration(const QString &pattern)
    {
        const QStringList azure = entries(QStringLiteral("Azure"));
        if (azure.size() != 1) {
            qWarning() << "entries:" << azure;
            return -1;
        }
        const QRegularExpressionMatch match = QRegularExpression(pattern).match(azure[0]);
        if (!match.hasMatch()) {
            qWarning() << "entry:" << azure[0] << "pattern:" << pattern;
            return -1;
        }
        return match.captured(1).toLongLong();
    }

private slots:
    void init() { m_log = std::make_unique<Tarnwell::Testing::LogTurnedOn>(); QVERIFY(m_log->isOn()); }
    void cleanup() { m_log.reset(); }

    void anyStatusIsReturnedAndLogged_data()
    {
        QTest::addColumn<int>("status");
        for (int status : {200, 201, 204, 400, 401, 403, 404, 405, 409, 410, 418, 429, 500, 501, 503, 504})
            QTest::addRow("%d", status) << status;
    }

    void anyStatusIsReturnedAndLogged()
    {
        QFETCH(int, status);
        HttpTestServer server;
        const QByteArray body = status == 204 ? QByteArray() : QByteArray(R"({"status":)") + QByteArray::number(status) + "}";
        server.on("GET", "/items/42", HttpTestResponse::json(status, body).withHeader("X-Ms-Request-Id", "abc"));
        Http::HttpClient client;

        const Outcome outcome = send(client, get(server.url(QStringLiteral("/items/42?api-version=2022-10-01"))));

        QVERIFY2(outcome.response.has_value(), qPrintable(outcome.errorMessage));
        QCOMPARE(outcome.response->StatusCode, status);
        QCOMPARE(outcome.response->IsSuccessStatusCode(), status < 300);
        QCOMPARE(outcome.response->Body, body);
        QCOMPARE(outcome.response->Header("x-ms-request-id"), std::optional<QByteArray>("abc"));
        const qint64 ms = onlyEntryDuration(QStringLiteral(R"(^GET 127\.0\.0\.1/items/42 %1 in (\d+) ms$)").arg(status));
        QVERIFY(ms >= 0 && ms <= outcome.elapsedMs + 1);
    }

    void wholeBodyIsReadBeforeTheSendCompletes()
    {
        HttpTestServer server;
        server.on("POST", "/stream",
                  HttpTestResponse::events({{0ms, "data: 1\n\n"}, {300ms, "data: 2\n\n"}, {300ms, "data: 3\n\n"}}));
        server.on("GET", "/big", HttpTestResponse::text(200, QByteArray(3 * 1024 * 1024, 'z')));
        Http::HttpClient client;
        Http::HttpRequest post = get(server.url(QStringLiteral("/stream")));
        post.Method = "POST";
        post.SetHeader("Content-Type", "application/json");
        post.Body = "{}";

        const Outcome streamed = send(client, post);
        const Outcome big = send(client, get(server.url(QStringLiteral("/big"))));

        QVERIFY(streamed.response.has_value());
        QCOMPARE(streamed.response->Body, QByteArray("data: 1\n\ndata: 2\n\ndata: 3\n\n"));
        QVERIFY2(streamed.elapsedMs >= 590, qPrintable(QString::number(streamed.elapsedMs)));
        QVERIFY(big.response.has_value());
        QCOMPARE(big.response->Body.size(), 3 * 1024 * 1024);
        const QStringList azure = entries(QStringLiteral("Azure"));
        QCOMPARE(azure.size(), 2);
        // The duration includes reading the body.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral(R"(^POST 127\.0\.0\.1/stream 200 in (\d+) ms$)")).match(azure[0]);
        QVERIFY2(match.hasMatch(), qPrintable(azure[0]));
        QVERIFY2(match.captured(1).toInt() >= 590, qPrintable(azure[0]));
    }

    void requestReachesTheServerWhole()
    {
        HttpTestServer server;
        server.on("POST", "/providers/Microsoft.ResourceGraph/resources", HttpTestResponse::json(200, "{}"));
        Http::HttpClient client;
        Http::HttpRequest request = get(server.url(QStringLiteral("/providers/Microsoft.ResourceGraph/resources?api-version=2022-10-01")));
        request.Method = "POST";
        request.SetHeader("Content-Type", "application/json; charset=utf-8");
        request.SetBearerToken(SecretText("the-access-token"));
        request.Body = R"({"query":"Resources"})";

        QVERIFY(send(client, request).response.has_value());

        const QList<HttpTestRequest> received = server.requests();
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0].method, QByteArray("POST"));
        QCOMPARE(received[0].target, QByteArray("/providers/Microsoft.ResourceGraph/resources?api-version=2022-10-01"));
        QCOMPARE(received[0].header("Authorization"), std::optional<QByteArray>("Bearer the-access-token"));
        QCOMPARE(received[0].header("Content-Type"), std::optional<QByteArray>("application/json; charset=utf-8"));
        QCOMPARE(received[0].body, QByteArray(R"({"query":"Resources"})"));
    }

    void noQueryHeaderOrBodyInTheLog()
    {
        HttpTestServer server;
        server.on("POST", "/v1/messages",
                  HttpTestResponse::json(401, R"({"error":{"message":"bad key reply-secret-text"}})")
                      .withHeader("Set-Cookie", "session=cookie-secret-text"));
        server.on("GET", "/fail", HttpTestResponse::close());
        Http::HttpClient client;
        Http::HttpRequest request = get(server.url(QStringLiteral("/v1/messages?api-version=query-secret-text&sig=abc")));
        request.Method = "POST";
        request.SetHeader("Content-Type", "application/json");
        request.SetHeader("X-Plain", "plain-header-text");
        request.SetSecretHeader("x-api-key", SecretText("key-secret-text"));
        request.Body = R"({"prompt":"body-secret-text"})";

        QVERIFY(send(client, request).response.has_value());
        QVERIFY(!send(client, get(server.url(QStringLiteral("/fail?query=failure-query-text")))).response);

        const QByteArray text = logText();
        QCOMPARE(entries(QStringLiteral("Azure")).size(), 2);
        for (const char *secret : {"query-secret-text", "plain-header-text", "key-secret-text", "body-secret-text",
                                   "reply-secret-text", "cookie-secret-text", "failure-query-text", "api-version"})
            QVERIFY2(!text.contains(secret), secret);
    }

    void addressFormLeavesOutPortQueryAndFragment_data()
    {
        QTest::addColumn<QString>("pathAndQuery");
        QTest::addColumn<QString>("where");
        QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("127.0.0.1/");
        QTest::newRow("no path") << QString() << QStringLiteral("127.0.0.1/");
        QTest::newRow("escaped") << QStringLiteral("/a%20b/c%C3%A9?x=1") << QStringLiteral("127.0.0.1/a%20b/c%C3%A9");
        QTest::newRow("fragment") << QStringLiteral("/p#part") << QStringLiteral("127.0.0.1/p");
    }

    void addressFormLeavesOutPortQueryAndFragment()
    {
        QFETCH(QString, pathAndQuery);
        QFETCH(QString, where);
        HttpTestServer server;
        Http::HttpClient client;

        QVERIFY(send(client, get(server.url(pathAndQuery))).response.has_value());

        QVERIFY(onlyEntryDuration(u'^' + QRegularExpression::escape(QStringLiteral("GET ") + where + QStringLiteral(" 404 in ")) +
                                  QStringLiteral(R"((\d+) ms$)")) >= 0);
    }

    void relativeAddressIsWrittenUpToItsQuery()
    {
        Http::HttpClient client;

        const Outcome outcome = send(client, get(QUrl(QStringLiteral("items/list?code=1"))));

        QCOMPARE(outcome.errorType, QStringLiteral("Tarnwell::Core::Http::HttpRequestException"));
        QVERIFY(onlyEntryDuration(QStringLiteral(R"(^GET items/list after (\d+) ms failed: )")) >= 0);
    }

    void clientTimeOutIsATimeoutWithEntry_data()
    {
        QTest::addColumn<bool>("headersFirst");
        QTest::newRow("no answer") << false;
        QTest::newRow("body too slow") << true;
    }

    void clientTimeOutIsATimeoutWithEntry()
    {
        QFETCH(bool, headersFirst);
        HttpTestServer server;
        // Data keeps flowing in the slow body, so only a limit on the whole exchange ends it.
        server.on("GET", "/slow",
                  headersFirst ? HttpTestResponse::events({{0ms, "a"}, {200ms, "b"}, {200ms, "c"}, {200ms, "d"},
                                                           {200ms, "e"}, {200ms, "f"}, {5000ms, "g"}})
                               : HttpTestResponse::stall());
        Http::HttpClient client(700ms);
        QCOMPARE(client.Timeout(), 700ms);

        const Outcome outcome = send(client, get(server.url(QStringLiteral("/slow?x=1"))));

        QCOMPARE(outcome.errorType, QStringLiteral("Tarnwell::Core::TimeoutException"));
        QCOMPARE(outcome.errorMessage, QStringLiteral("The request to 127.0.0.1 took longer than 700 ms."));
        QVERIFY2(outcome.elapsedMs >= 690 && outcome.elapsedMs < 4000, qPrintable(QString::number(outcome.elapsedMs)));
        const QStringList azure = entries(QStringLiteral("Azure"));
        QCOMPARE(azure.size(), 1);
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral(R"(^GET 127\.0\.0\.1/slow after (\d+) ms failed: )"
                                              R"(Tarnwell::Core::TimeoutException: The request to 127\.0\.0\.1 took )"
                                              R"(longer than 700 ms\.(\n|$))"))
                .match(azure[0]);
        QVERIFY2(match.hasMatch(), qPrintable(azure[0]));
        QVERIFY(match.captured(1).toInt() >= 690);
    }

    void timeOutInSecondsIsWordedInSeconds()
    {
        HttpTestServer server;
        server.on("GET", "/stall", HttpTestResponse::stall());
        Http::HttpClient client(1s);

        QCOMPARE(send(client, get(server.url(QStringLiteral("/stall")))).errorMessage,
                 QStringLiteral("The request to 127.0.0.1 took longer than 1 second."));
        QCOMPARE(Http::HttpClient().Timeout(), std::chrono::milliseconds(100s));
    }

    void cancellationEndsTheSendWithoutEntry_data()
    {
        QTest::addColumn<bool>("fromOtherThread");
        QTest::addColumn<bool>("headersFirst");
        QTest::newRow("same thread, no answer") << false << false;
        QTest::newRow("other thread, no answer") << true << false;
        QTest::newRow("same thread, during the body") << false << true;
    }

    void cancellationEndsTheSendWithoutEntry()
    {
        QFETCH(bool, fromOtherThread);
        QFETCH(bool, headersFirst);
        HttpTestServer server;
        server.on("GET", "/slow",
                  headersFirst ? HttpTestResponse::events({{0ms, "a"}, {10s, "b"}}) : HttpTestResponse::stall());
        Http::HttpClient client(10s);
        std::stop_source source;
        std::thread stopper;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (fromOtherThread)
                stopper = std::thread([&source] { source.request_stop(); });
            else
                source.request_stop();
        });
        timer.start(300ms);

        const Outcome outcome = send(client, get(server.url(QStringLiteral("/slow"))), source.get_token());
        if (stopper.joinable())
            stopper.join();

        QCOMPARE(outcome.errorType, QStringLiteral("Tarnwell::Core::OperationCanceledException"));
        QVERIFY2(outcome.elapsedMs >= 290 && outcome.elapsedMs < 5000, qPrintable(QString::number(outcome.elapsedMs)));
        QVERIFY(entries(QStringLiteral("Azure")).isEmpty());
    }

    void alreadyCancelledSendsNothing()
    {
        HttpTestServer server;
        Http::HttpClient client;
        std::stop_source source;
        source.request_stop();

        const Outcome outcome = send(client, get(server.url(QStringLiteral("/x"))), source.get_token());

        QCOMPARE(outcome.errorType, QStringLiteral("Tarnwell::Core::OperationCanceledException"));
        QVERIFY(entries(QStringLiteral("Azure")).isEmpty());
        QTest::qWait(100);
        QCOMPARE(server.connectionCount(), 0);
    }

    void transportFailureIsARequestExceptionWithEntry_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("refused") << QStringLiteral("refused");
        QTest::newRow("closed without answer") << QStringLiteral("closed");
        QTest::newRow("body cut short") << QStringLiteral("truncated");
    }

    void transportFailureIsARequestExceptionWithEntry()
    {
        QFETCH(QString, kind);
        HttpTestServer server;
        server.on("POST", "/closed", HttpTestResponse::close());
        server.on("POST", "/truncated", HttpTestResponse::text(200, QByteArray(4000, 'x')).truncated());
        const QUrl url = kind == QStringLiteral("refused") ? QUrl(QStringLiteral("http://127.0.0.1:%1/refused").arg(closedPort()))
                                               : server.url(u'/' + kind);
        Http::HttpClient client;
        Http::HttpRequest request = get(url);
        request.Method = "POST";
        request.SetHeader("Content-Type", "text/plain");
        request.Body = "x";

        const Outcome outcome = send(client, request);

        QCOMPARE(outcome.errorType, QStringLiteral("Tarnwell::Core::Http::HttpRequestException"));
        QVERIFY2(outcome.errorMessage.startsWith(QStringLiteral("The request to 127.0.0.1 failed: ")),
                 qPrintable(outcome.errorMessage));
        QCOMPARE(outcome.errorStatus, std::nullopt);
        const qint64 ms = onlyEntryDuration(QStringLiteral(R"(^POST 127\.0\.0\.1/%1 after (\d+) ms failed: )"
                                                           R"(Tarnwell::Core::Http::HttpRequestException: The request to )")
                                                .arg(kind));
        QVERIFY(ms >= 0);
    }

    void sameOriginRedirectKeepsTheCredential()
    {
        HttpTestServer server;
        server.on("GET", "/old", HttpTestResponse::redirect(307, server.url(QStringLiteral("/new")).toEncoded()));
        server.on("GET", "/new", HttpTestResponse::text(200, "moved here"));
        Http::HttpClient client;
        Http::HttpRequest request = get(server.url(QStringLiteral("/old")));
        request.SetBearerToken(SecretText("token-1"));

        const Outcome outcome = send(client, request);

        QVERIFY(outcome.response.has_value());
        QCOMPARE(outcome.response->StatusCode, 200);
        QCOMPARE(outcome.response->Body, QByteArray("moved here"));
        QCOMPARE(outcome.response->Url.path(), QStringLiteral("/new"));
        // Under load Qt 6.4 now and then sends the first request twice before following
        // a redirect; what matters is where the credential went.
        const QList<HttpTestRequest> received = server.requests();
        QVERIFY(received.size() >= 2);
        QCOMPARE(received.last().path(), QByteArray("/new"));
        QCOMPARE(received.last().header("Authorization"), std::optional<QByteArray>("Bearer token-1"));
        for (qsizetype i = 0; i + 1 < received.size(); ++i)
            QCOMPARE(received[i].path(), QByteArray("/old"));
        // One entry for the send, under the address asked for.
        QVERIFY(onlyEntryDuration(QStringLiteral(R"(^GET 127\.0\.0\.1/old 200 in (\d+) ms$)")) >= 0);
    }

    void crossOriginRedirectIsFollowedOnlyWithoutCredentials_data()
    {
        QTest::addColumn<QString>("credential");
        QTest::addColumn<bool>("followed");
        QTest::newRow("none") << QString() << true;
        QTest::newRow("bearer token") << QStringLiteral("bearer") << false;
        QTest::newRow("secret header") << QStringLiteral("secret") << false;
        QTest::newRow("plain api key header") << QStringLiteral("x-api-key") << false;
        QTest::newRow("plain authorization header") << QStringLiteral("authorization") << false;
    }

    void crossOriginRedirectIsFollowedOnlyWithoutCredentials()
    {
        QFETCH(QString, credential);
        QFETCH(bool, followed);
        HttpTestServer elsewhere; // another port is another origin
        elsewhere.on("GET", "/landing", HttpTestResponse::text(200, "elsewhere"));
        HttpTestServer server;
        server.on("GET", "/old", HttpTestResponse::redirect(302, elsewhere.url(QStringLiteral("/landing")).toEncoded()));
        Http::HttpClient client;
        Http::HttpRequest request = get(server.url(QStringLiteral("/old")));
        if (credential == QStringLiteral("bearer"))
            request.SetBearerToken(SecretText("token-1"));
        else if (credential == QStringLiteral("secret"))
            request.SetSecretHeader("api-key", SecretText("key-1"));
        else if (credential == QStringLiteral("x-api-key"))
            request.SetHeader("X-Api-Key", "key-1");
        else if (credential == QStringLiteral("authorization"))
            request.SetHeader("Authorization", "Basic dXNlcjpwYXNz");
        QCOMPARE(request.CarriesCredentials(), !followed);

        const Outcome outcome = send(client, request);

        QVERIFY2(outcome.response.has_value(), qPrintable(outcome.errorMessage));
        QCOMPARE(outcome.response->StatusCode, followed ? 200 : 302);
        QCOMPARE(elsewhere.requests().size(), followed ? 1 : 0);
        QVERIFY(onlyEntryDuration(QStringLiteral(R"(^GET 127\.0\.0\.1/old %1 in (\d+) ms$)").arg(followed ? 200 : 302)) >= 0);
    }

    void postedBodyIsNeverRedirectedToAnotherOrigin()
    {
        HttpTestServer elsewhere;
        elsewhere.on("POST", "/token", HttpTestResponse::text(200, "elsewhere"));
        HttpTestServer server;
        server.on("POST", "/token", HttpTestResponse::redirect(307, elsewhere.url(QStringLiteral("/token")).toEncoded()));
        Http::HttpClient client;
        Http::HttpRequest request;
        request.Method = "POST";
        request.Url = server.url(QStringLiteral("/token"));
        request.SetHeader("Content-Type", "application/x-www-form-urlencoded");
        request.Body = "grant_type=authorization_code&code=secret-code";

        const Outcome outcome = send(client, request);

        QVERIFY2(outcome.response.has_value(), qPrintable(outcome.errorMessage));
        QCOMPARE(outcome.response->StatusCode, 307);
        QCOMPARE(elsewhere.requests().size(), 0);
    }

    void tooManyRedirectsIsARequestException()
    {
        HttpTestServer server;
        server.on("GET", "/loop", HttpTestResponse::redirect(302, "/loop"));
        Http::HttpClient client;

        const Outcome outcome = send(client, get(server.url(QStringLiteral("/loop"))));

        QCOMPARE(outcome.errorType, QStringLiteral("Tarnwell::Core::Http::HttpRequestException"));
        QCOMPARE(entries(QStringLiteral("Azure")).size(), 1);
    }

    void httpsWithTheTestAuthority()
    {
        TestCertificates certificates;
        const TestCertificate &certificate = certificates.certificate(TestCertificateKind::Trusted);
        HttpTestServer server(certificate.certificatePem, certificate.keyPem);
        server.on("GET", "/secure", HttpTestResponse::text(200, "over tls"));
        Http::HttpClient trusting(10s, HttpTestServer::trusting(certificates.authority().certificatePem));
        Http::HttpClient plain(10s);

        const Outcome accepted = send(trusting, get(server.url(QStringLiteral("/secure"))));
        const Outcome refused = send(plain, get(server.url(QStringLiteral("/secure"))));

        QVERIFY2(accepted.response.has_value(), qPrintable(accepted.errorMessage));
        QCOMPARE(accepted.response->Body, QByteArray("over tls"));
        QCOMPARE(refused.errorType, QStringLiteral("Tarnwell::Core::Http::HttpRequestException"));
        const QStringList azure = entries(QStringLiteral("Azure"));
        QCOMPARE(azure.size(), 2);
        QVERIFY(azure[1].startsWith(QStringLiteral("GET 127.0.0.1/secure after ")));
    }

    void sendsFromAnyThreadWithAnEventLoop()
    {
        HttpTestServer server;
        server.on("GET", "/who", HttpTestResponse::text(200, "you").withDelay(100ms));
        const Http::HttpClient client;
        QThread worker;
        worker.start();
        QObject context;
        context.moveToThread(&worker);
        std::optional<Outcome> fromWorker;
        std::atomic<bool> workerDone = false;
        const QUrl url = server.url(QStringLiteral("/who"));
        QMetaObject::invokeMethod(&context, [&] {
            fromWorker = send(client, get(url));
            workerDone = true;
        });

        const Outcome fromHere = send(client, get(url));
        QTRY_VERIFY(workerDone.load());
        worker.quit();
        worker.wait();

        QCOMPARE(fromHere.response->Body, QByteArray("you"));
        QCOMPARE(fromWorker->response->Body, QByteArray("you"));
        QCOMPARE(entries(QStringLiteral("Azure")).size(), 2);
    }

    void logOffStillSends()
    {
        DiagnosticLog::TurnOff();
        const QByteArray before = logText();
        HttpTestServer server;
        server.on("GET", "/x", HttpTestResponse::text(200, "y"));
        Http::HttpClient client;

        QCOMPARE(send(client, get(server.url(QStringLiteral("/x")))).response->Body, QByteArray("y"));
        QCOMPARE(logText(), before);
    }
};

TARNWELL_TEST_MAIN(DiagnosticHttpTest)
#include "DiagnosticHttpTest.moc"
