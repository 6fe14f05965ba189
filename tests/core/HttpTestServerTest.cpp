// The loopback HTTP server that the HTTP tests stand on, checked with Qt's own client
// so its faults do not hide behind the program's.

#include "support/TestMain.h"
#include "support/http/HttpTestServer.h"
#include "support/tls/TestCertificates.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>

#include <QCoroNetworkReply>
#include <QCoroTask>

#include <memory>

using namespace Tarnwell::Testing;
using namespace std::chrono_literals;

namespace {

struct Fetched {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray reason;
    QByteArray body;
    QNetworkReply *reply = nullptr; // for headers; deleted with the manager
};

// Sends through Qt's client in this thread, runs the event loop until the reply ends.
Fetched fetch(QNetworkAccessManager &manager, QNetworkRequest request, const QByteArray &method = "GET",
              const QByteArray &body = {})
{
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    QCoro::waitFor(qCoro(reply).waitForFinished(30s));
    Fetched fetched;
    fetched.error = reply->error();
    fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetched.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
    fetched.body = reply->readAll();
    fetched.reply = reply;
    return fetched;
}

// Sends raw bytes on a fresh connection and reads everything until the server closes it.
QByteArray rawExchange(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return {};
    socket.write(request);
    QByteArray received;
    QDeadlineTimer deadline(10s);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        received += socket.readAll();
    }
    return received + socket.readAll();
}

}

class HttpTestServerTest : public QObject
{
    Q_OBJECT

private slots:
    void answersRoutesAndRecordsRequests()
    {
        HttpTestServer server;
        server.on("POST", "/things", HttpTestResponse::json(201, R"({"ok":true})").withHeader("X-Extra", "yes"));
        QNetworkAccessManager manager;
        QNetworkRequest request(server.url(QStringLiteral("/things?api-version=2&x=y")));
        request.setRawHeader("X-Sent", "value one");

        const Fetched fetched = fetch(manager, request, "POST", "the body");

        QCOMPARE(fetched.error, QNetworkReply::NoError);
        QCOMPARE(fetched.status, 201);
        QCOMPARE(fetched.reason, QByteArray("Created"));
        QCOMPARE(fetched.body, QByteArray(R"({"ok":true})"));
        QCOMPARE(fetched.reply->rawHeader("X-Extra"), QByteArray("yes"));
        QCOMPARE(fetched.reply->rawHeader("Content-Type"), QByteArray("application/json; charset=utf-8"));
        const QList<HttpTestRequest> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].target, QByteArray("/things?api-version=2&x=y"));
        QCOMPARE(requests[0].path(), QByteArray("/things"));
        QCOMPARE(requests[0].query(), QByteArray("api-version=2&x=y"));
        QCOMPARE(requests[0].header("x-sent"), std::optional<QByteArray>("value one"));
        QCOMPARE(requests[0].header("X-Missing"), std::nullopt);
        QCOMPARE(requests[0].body, QByteArray("the body"));
    }

    void unknownRouteOrMethodGets404()
    {
        HttpTestServer server;
        server.on("GET", "/known", HttpTestResponse::text(200, "yes"));
        QNetworkAccessManager manager;

        QCOMPARE(fetch(manager, QNetworkRequest(server.url(QStringLiteral("/unknown")))).status, 404);
        QCOMPARE(fetch(manager, QNetworkRequest(server.url(QStringLiteral("/known"))), "POST", "x").status, 404);
        QCOMPARE(fetch(manager, QNetworkRequest(server.url(QStringLiteral("/known?q=1")))).body, QByteArray("yes"));
        QCOMPARE(server.requests().size(), 3);
    }

    void onceAnswersComeFirstThenTheStandingOne()
    {
        HttpTestServer server;
        server.on("GET", "/page", HttpTestResponse::text(200, "standing"));
        server.once("GET", "/page", HttpTestResponse::text(200, "first"));
        server.once("GET", "/page", HttpTestResponse::text(500, "second"));
        QNetworkAccessManager manager;
        const QNetworkRequest request(server.url(QStringLiteral("/page")));

        QCOMPARE(fetch(manager, request).body, QByteArray("first"));
        const Fetched second = fetch(manager, request);
        QCOMPARE(second.status, 500);
        QCOMPARE(second.body, QByteArray("second"));
        QCOMPARE(fetch(manager, request).body, QByteArray("standing"));
        QCOMPARE(fetch(manager, request).body, QByteArray("standing"));
    }

    void handlerAnswersFromTheRequest()
    {
        HttpTestServer server;
        server.on("PUT", "/echo", [](const HttpTestRequest &request) {
            return HttpTestResponse::text(200, request.body + "|" + request.header("X-Tag").value_or("none"));
        });
        QNetworkAccessManager manager;
        QNetworkRequest request(server.url(QStringLiteral("/echo")));
        request.setRawHeader("X-Tag", "t1");

        QCOMPARE(fetch(manager, request, "PUT", "hello").body, QByteArray("hello|t1"));
    }

    void reasonPhraseCanBeChangedOrLeftOut()
    {
        HttpTestServer server;
        server.once("GET", "/r", HttpTestResponse::text(500, "x").withReason("Something Odd"));
        server.once("GET", "/r", HttpTestResponse::text(500, "x").withReason({}));
        QNetworkAccessManager manager;
        const QNetworkRequest request(server.url(QStringLiteral("/r")));

        QCOMPARE(fetch(manager, request).reason, QByteArray("Something Odd"));
        const Fetched bare = fetch(manager, request);
        QCOMPARE(bare.status, 500);
        QCOMPARE(bare.reason, QByteArray());
    }

    void delayHoldsTheAnswerBack()
    {
        HttpTestServer server;
        server.on("GET", "/slow", HttpTestResponse::text(200, "late").withDelay(300ms));
        QNetworkAccessManager manager;
        QElapsedTimer timer;
        timer.start();

        const Fetched fetched = fetch(manager, QNetworkRequest(server.url(QStringLiteral("/slow"))));

        QCOMPARE(fetched.body, QByteArray("late"));
        QVERIFY2(timer.elapsed() >= 290, qPrintable(QString::number(timer.elapsed())));
    }

    void stalledRequestIsRecordedAndOthersStillAnswered()
    {
        HttpTestServer server;
        server.on("GET", "/stall", HttpTestResponse::stall());
        server.on("GET", "/ok", HttpTestResponse::text(200, "fine"));
        QNetworkAccessManager manager;
        QNetworkRequest stalled(server.url(QStringLiteral("/stall")));
        stalled.setTransferTimeout(400);
        QElapsedTimer timer;
        timer.start();
        QNetworkReply *pending = manager.get(stalled);

        QCOMPARE(fetch(manager, QNetworkRequest(server.url(QStringLiteral("/ok")))).body, QByteArray("fine"));
        QCoro::waitFor(qCoro(pending).waitForFinished(30s));

        QCOMPARE(pending->error(), QNetworkReply::OperationCanceledError);
        QVERIFY2(timer.elapsed() >= 300, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(server.requests().size(), 2);
        QVERIFY(server.connectionCount() >= 2);
    }

    void closeEndsTheConnectionWithoutAnswer()
    {
        HttpTestServer server;
        server.on("GET", "/close", HttpTestResponse::close());
        QNetworkAccessManager manager;

        const Fetched fetched = fetch(manager, QNetworkRequest(server.url(QStringLiteral("/close"))));

        QCOMPARE(fetched.error, QNetworkReply::RemoteHostClosedError);
        QCOMPARE(fetched.status, 0);
        QVERIFY(server.waitForRequests(1));
    }

    void truncatedAnswerStopsShort_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("by length") << false;
        QTest::newRow("chunked") << true;
    }

    // Read off the wire: Qt 6.4 now and then takes a chunked body cut short for a whole one.
    void truncatedAnswerStopsShort()
    {
        QFETCH(bool, chunked);
        HttpTestServer server;
        server.on("GET", "/cut",
                  chunked ? HttpTestResponse::events({{0ms, "data: a\n\n"}, {50ms, "data: b\n\n"}}).truncated()
                          : HttpTestResponse::text(200, QByteArray(1000, 'x')).truncated());

        const QByteArray raw = rawExchange(server.port(), "GET /cut HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");

        const qsizetype bodyStart = raw.indexOf("\r\n\r\n") + 4;
        QVERIFY(raw.startsWith("HTTP/1.1 200 OK\r\n"));
        if (chunked) {
            QVERIFY(raw.contains("Transfer-Encoding: chunked\r\n"));
            QCOMPARE(raw.mid(bodyStart), QByteArray("9\r\ndata: a\n\n\r\n9\r\ndata: b\n\n\r\n"));
        } else {
            QVERIFY(raw.contains("Content-Length: 1000\r\n"));
            QCOMPARE(raw.mid(bodyStart), QByteArray(500, 'x'));
        }
    }

    void truncatedAnswerFailsQtsTransfer()
    {
        HttpTestServer server;
        server.on("GET", "/cut", HttpTestResponse::text(200, QByteArray(1000, 'x')).truncated());
        QNetworkAccessManager manager;

        const Fetched fetched = fetch(manager, QNetworkRequest(server.url(QStringLiteral("/cut"))));

        QCOMPARE(fetched.status, 200);
        QCOMPARE(fetched.error, QNetworkReply::RemoteHostClosedError);
    }

    void chunksArriveAsTheyAreSent()
    {
        HttpTestServer server;
        server.on("POST", "/stream",
                  HttpTestResponse::events({{0ms, "event: one\ndata: 1\n\n"}, {400ms, "data: 2\n\n"}, {0ms, "data: 3\n\n"}}));
        QNetworkAccessManager manager;
        QNetworkRequest request(server.url(QStringLiteral("/stream")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QElapsedTimer timer;
        timer.start();
        QNetworkReply *reply = manager.post(request, QByteArray("{}"));
        qint64 firstDataAt = -1;
        QByteArray firstData;
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] {
            if (firstDataAt < 0) {
                firstDataAt = timer.elapsed();
                firstData = reply->readAll();
            }
        });

        QCoro::waitFor(qCoro(reply).waitForFinished(30s));

        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->rawHeader("Content-Type"), QByteArray("text/event-stream"));
        QCOMPARE(firstData, QByteArray("event: one\ndata: 1\n\n"));
        QCOMPARE(reply->readAll(), QByteArray("data: 2\n\ndata: 3\n\n"));
        QVERIFY2(firstDataAt >= 0 && timer.elapsed() - firstDataAt >= 300,
                 qPrintable(QStringLiteral("first at %1, end at %2").arg(firstDataAt).arg(timer.elapsed())));
        reply->deleteLater();
    }

    void keepsTheConnectionAliveBetweenRequests()
    {
        HttpTestServer server;
        server.on("GET", "/a", HttpTestResponse::text(200, "a"));
        QNetworkAccessManager manager;
        const QNetworkRequest request(server.url(QStringLiteral("/a")));

        for (int i = 0; i < 3; ++i)
            QCOMPARE(fetch(manager, request).body, QByteArray("a"));

        QCOMPARE(server.connectionCount(), 1);
        QCOMPARE(server.requests().size(), 3);
        for (const HttpTestRequest &request : server.requests())
            QCOMPARE(request.connection, 1);
    }

    void closingTheServerDropsAStalledConnection()
    {
        auto server = std::make_unique<HttpTestServer>();
        server->on("GET", "/stall", HttpTestResponse::stall());
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(server->url(QStringLiteral("/stall"))));
        QVERIFY(server->waitForRequests(1));

        server.reset();
        QCoro::waitFor(qCoro(reply).waitForFinished(30s));

        // Qt may retry an idempotent request once on a fresh connection, which is then refused.
        QVERIFY2(reply->error() == QNetworkReply::RemoteHostClosedError ||
                     reply->error() == QNetworkReply::ConnectionRefusedError,
                 qPrintable(reply->errorString()));
    }

    void speaksTlsWithATestCertificate()
    {
        TestCertificates certificates;
        const TestCertificate &certificate = certificates.certificate(TestCertificateKind::Trusted);
        HttpTestServer server(certificate.certificatePem, certificate.keyPem);
        server.on("GET", "/secure", HttpTestResponse::text(200, "over tls"));
        QVERIFY(server.isTls());
        QCOMPARE(server.url().scheme(), QStringLiteral("https"));
        QNetworkAccessManager manager;
        QNetworkRequest trusting(server.url(QStringLiteral("/secure")));
        trusting.setSslConfiguration(HttpTestServer::trusting(certificates.authority().certificatePem));

        const Fetched fetched = fetch(manager, trusting);
        QCOMPARE(fetched.error, QNetworkReply::NoError);
        QCOMPARE(fetched.body, QByteArray("over tls"));

        // Without the test authority the certificate is refused.
        QNetworkAccessManager other;
        const Fetched refused = fetch(other, QNetworkRequest(server.url(QStringLiteral("/secure"))));
        QCOMPARE(refused.error, QNetworkReply::SslHandshakeFailedError);
        QCOMPARE(server.requests().size(), 1);
    }
};

TARNWELL_TEST_MAIN(HttpTestServerTest)
#include "HttpTestServerTest.moc"
