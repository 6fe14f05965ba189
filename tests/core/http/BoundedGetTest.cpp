#include "core/Errors.h"
#include "core/http/BoundedGet.h"
#include "support/AwaitTask.h"
#include "support/TestMain.h"
#include "support/http/HttpTestServer.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QSet>
#include <QTimer>

#include <stop_token>
#include <thread>

using namespace Tarnwell::Core;
using namespace Tarnwell::Core::Http;
using namespace Tarnwell::Testing;
using namespace std::chrono_literals;

namespace {

constexpr qint64 Cap = 1000;

BoundedGetOptions limits(std::chrono::milliseconds timeout = 10s)
{
    BoundedGetOptions options;
    options.MaxBodyBytes = Cap;
    options.Timeout = timeout;
    options.StoppedText = QStringLiteral("The test request was stopped.");
    return options;
}

HttpTestResponse sized(qint64 bytes, bool chunked)
{
    const QByteArray body(bytes, 'x');
    if (!chunked)
        return HttpTestResponse::text(200, body);
    HttpTestResponse response = HttpTestResponse::text(200, {});
    // Several pieces, so an undeclared size passes the cap part way through.
    for (qint64 at = 0; at < bytes; at += 300)
        response.chunks.append({0ms, body.mid(at, 300)});
    return response;
}

}

class BoundedGetTest : public QObject
{
    Q_OBJECT

private slots:
    void sizeCap_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("declared, at the cap") << 200 << Cap << false << false;
        QTest::newRow("declared, one byte over") << 200 << Cap + 1 << false << true;
        QTest::newRow("chunked, at the cap") << 200 << Cap << true << false;
        QTest::newRow("chunked, one byte over") << 200 << Cap + 1 << true << true;
        QTest::newRow("chunked, far over") << 200 << Cap * 50 << true << true;
        QTest::newRow("error status, over") << 500 << Cap + 1 << false << true;
    }
    void sizeCap()
    {
        QFETCH(int, status);
        QFETCH(qint64, bytes);
        QFETCH(bool, chunked);
        QFETCH(bool, tooLarge);
        HttpTestServer server;
        HttpTestResponse response = sized(bytes, chunked);
        response.status = status;
        server.on("GET", "/file", response);
        QNetworkAccessManager client;

        const BoundedGetResult got = awaitTask(BoundedGet::SendAsync(client, QNetworkRequest(server.url("/file")), limits()));

        QCOMPARE(got.TooLarge, tooLarge);
        QCOMPARE(got.TimedOut, false);
        // Past the cap nothing is handed back, not even the part that was read.
        QCOMPARE(got.Body, tooLarge ? QByteArray() : QByteArray(bytes, 'x'));
        if (!tooLarge) {
            QCOMPARE(got.StatusCode, status);
            QCOMPARE(got.Error, QNetworkReply::NoError);
        }
    }

    void statusAndBodyOfAnErrorAnswer()
    {
        HttpTestServer server;
        server.on("GET", "/file", HttpTestResponse::text(404, "not here"));
        QNetworkAccessManager client;

        const BoundedGetResult got = awaitTask(BoundedGet::SendAsync(client, QNetworkRequest(server.url("/file")), limits()));

        QCOMPARE(got.StatusCode, 404);
        QVERIFY(!got.IsSuccessStatusCode());
        QCOMPARE(got.Body, QByteArray("not here"));
        QVERIFY(!got.TooLarge);
    }

    void timeLimit_data()
    {
        QTest::addColumn<bool>("headersFirst");
        QTest::newRow("no answer at all") << false;
        QTest::newRow("a body that never ends") << true;
    }
    void timeLimit()
    {
        QFETCH(bool, headersFirst);
        HttpTestServer server;
        if (headersFirst) {
            HttpTestResponse response = HttpTestResponse::text(200, {});
            response.chunks = {{0ms, "start"}, {30s, "late"}};
            server.on("GET", "/slow", response);
        } else {
            server.on("GET", "/slow", HttpTestResponse::stall());
        }
        QNetworkAccessManager client;
        QElapsedTimer clock;
        clock.start();

        const BoundedGetResult got =
            awaitTask(BoundedGet::SendAsync(client, QNetworkRequest(server.url("/slow")), limits(300ms)));

        QVERIFY(got.TimedOut);
        QCOMPARE(got.Error, QNetworkReply::TimeoutError);
        QVERIFY2(clock.elapsed() >= 250 && clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    void stopWhileWaiting()
    {
        HttpTestServer server;
        server.on("GET", "/slow", HttpTestResponse::stall());
        QNetworkAccessManager client;
        std::stop_source source;
        // Asked from another thread, as a Stop button's token may be.
        QTimer::singleShot(200ms, [&source] { std::thread([&source] { source.request_stop(); }).join(); });
        QElapsedTimer clock;
        clock.start();

        try {
            awaitTask(BoundedGet::SendAsync(client, QNetworkRequest(server.url("/slow")), limits(30s), source.get_token()));
            QFAIL("a stopped request ended without an exception");
        } catch (const OperationCanceledException &stopped) {
            QCOMPARE(messageOf(stopped), QStringLiteral("The test request was stopped."));
        }
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    void stoppedBeforeItStarts()
    {
        HttpTestServer server;
        server.on("GET", "/file", HttpTestResponse::text(200, "x"));
        QNetworkAccessManager client;
        std::stop_source source;
        source.request_stop();

        QVERIFY_THROWS_EXCEPTION(OperationCanceledException,
                                 awaitTask(BoundedGet::SendAsync(client, QNetworkRequest(server.url("/file")), limits(),
                                                                 source.get_token())));
        QTest::qWait(100);
        QCOMPARE(server.requests().size(), 0);
    }

    void redirectFilter_data()
    {
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << true;
        QTest::newRow("refused") << false;
    }
    void redirectFilter()
    {
        QFETCH(bool, accepted);
        HttpTestServer server;
        server.on("GET", "/old", HttpTestResponse::redirect(302, "/new"));
        server.on("GET", "/new", HttpTestResponse::text(200, "moved"));
        QNetworkAccessManager client;
        BoundedGetOptions options = limits();
        QList<QUrl> asked;
        options.AcceptRedirect = [&asked, accepted](const QUrl &target) {
            asked.append(target);
            return accepted;
        };

        const BoundedGetResult got =
            awaitTask(BoundedGet::SendAsync(client, QNetworkRequest(server.url("/old")), std::move(options)));

        QCOMPARE(asked, QList<QUrl>{server.url("/new")});
        QCOMPARE(got.RedirectRefused, !accepted);
        if (accepted) {
            QCOMPARE(got.StatusCode, 200);
            QCOMPARE(got.Body, QByteArray("moved"));
        }
        // A refused target is never asked. (Qt may send a request again on a fresh
        // connection when the kept one was closed, so paths are compared, not counts.)
        const QList<QByteArray> paths = server.pathsAsked();
        const QSet<QByteArray> expected = accepted ? QSet<QByteArray>{"/old", "/new"} : QSet<QByteArray>{"/old"};
        QCOMPARE(QSet<QByteArray>(paths.begin(), paths.end()), expected);
        // Qt's network thread is still ending the aborted redirect; a manager that goes
        // away before it has leaves that work behind at exit.
        QTest::qWait(100);
    }
};

TARNWELL_TEST_MAIN(BoundedGetTest)

#include "BoundedGetTest.moc"
