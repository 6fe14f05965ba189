#include "TarnwellConfig.h"
#include "core/Errors.h"
#include "core/identity/ProfilePhotoService.h"
#include "support/ErrorAs.h"
#include "support/TaskOutcome.h"
#include "support/CaseRows.h"
#include "support/TestMain.h"
#include "support/http/HttpTestServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <stop_token>
#include <thread>
#include <vector>

using namespace Tarnwell::Core;
using namespace Tarnwell::Core::Identity;
using namespace Tarnwell::Testing;
using namespace std::chrono_literals;

namespace {

const QByteArray SmallPath = "/v1.0/me/photos/48x48/$value";
const QByteArray FullPath = "/v1.0/me/photo/$value";

// Hands out a fixed token, or fails the way it was told to, and remembers what it was asked.
class FakeCredential final : public TokenCredential
{
public:
    enum class Failure { None, Canceled, Refused };

    explicit FakeCredential(Failure failure = Failure::None) : m_failure(failure) {}

    QList<TokenRequestContext> requests;

    QCoro::Task<AccessToken> GetTokenAsync(TokenRequestContext context, std::stop_token) override
    {
        requests.append(context);
        if (m_failure == Failure::Canceled)
            throw OperationCanceledException(QStringLiteral("stopped"));
        if (m_failure == Failure::Refused)
            throw InvalidOperationException(QStringLiteral("refused"));
        co_return AccessToken{SecretText("photo-token"), QDateTime::currentDateTimeUtc().addSecs(3600)};
    }

private:
    Failure m_failure;
};

// What one call gave: the photo (nothing when there is none) or the error it threw.
struct PhotoOutcome {
    std::optional<QByteArray> photo;
    std::exception_ptr error;
    qint64 elapsedMs = 0;

    QString errorText() const { return Tarnwell::Testing::errorText(error); }
    bool cancelled() const { return as<OperationCanceledException>(error).has_value(); }
};

PhotoOutcome fetchPhoto(ProfilePhotoService &service, std::shared_ptr<TokenCredential> credential,
                        std::optional<QString> tenantId = std::nullopt, std::stop_token token = {})
{
    auto call = settle(service.GetMyPhotoAsync(std::move(credential), std::move(tenantId), std::move(token)), 60s);
    return {call.value.value_or(std::nullopt), call.error, call.elapsedMs};
}

HttpTestResponse image(QByteArray bytes)
{
    return HttpTestResponse::text(200, std::move(bytes), "image/jpeg");
}

// One way Graph can answer, with what the call should give.
struct PhotoCase {
    const char *name;
    std::function<void(HttpTestServer &graph, const HttpTestServer &elsewhere)> answer;
    std::optional<QByteArray> expected;
    QList<QByteArray> paths; // asked of the Graph server, in order
};

const QByteArray AtLimit(ProfilePhotoService::MaxPhotoBytes, 'p');
const QByteArray OverLimit(ProfilePhotoService::MaxPhotoBytes + 1, 'p');

const std::vector<PhotoCase> &photoCases()
{
    static const std::vector<PhotoCase> cases = {
        {"48x48 photo: one request",
         [](HttpTestServer &graph, const HttpTestServer &) { graph.on("GET", SmallPath, image("small")); },
         QByteArray("small"), {SmallPath}},
        {"no 48x48 photo: the full photo",
         [](HttpTestServer &graph, const HttpTestServer &) {
             graph.on("GET", SmallPath, HttpTestResponse::text(404, "{}"));
             graph.on("GET", FullPath, image("full"));
         },
         QByteArray("full"), {SmallPath, FullPath}},
        {"no photo at all",
         [](HttpTestServer &graph, const HttpTestServer &) {
             graph.on("GET", SmallPath, HttpTestResponse::text(404, "{}"));
             graph.on("GET", FullPath, HttpTestResponse::text(404, "{}"));
         },
         std::nullopt, {SmallPath, FullPath}},
        {"401: no second request",
         [](HttpTestServer &graph, const HttpTestServer &) {
             graph.on("GET", SmallPath, HttpTestResponse::text(401, "{}"));
             graph.on("GET", FullPath, image("full"));
         },
         std::nullopt, {SmallPath}},
        {"403",
         [](HttpTestServer &graph, const HttpTestServer &) { graph.on("GET", SmallPath, HttpTestResponse::text(403, "")); },
         std::nullopt, {SmallPath}},
        {"500",
         [](HttpTestServer &graph, const HttpTestServer &) {
             graph.on("GET", SmallPath, HttpTestResponse::text(500, "oops"));
             graph.on("GET", FullPath, image("full"));
         },
         std::nullopt, {SmallPath}},
        {"empty body",
         [](HttpTestServer &graph, const HttpTestServer &) { graph.on("GET", SmallPath, image("")); },
         std::nullopt, {SmallPath}},
        {"exactly the limit, declared", [](HttpTestServer &graph, const HttpTestServer &) { graph.on("GET", SmallPath, image(AtLimit)); },
         AtLimit, {SmallPath}},
        {"exactly the limit, undeclared",
         [](HttpTestServer &graph, const HttpTestServer &) {
             HttpTestResponse response = image({});
             response.chunks = {{0ms, AtLimit.left(1000000)}, {10ms, AtLimit.mid(1000000)}};
             graph.on("GET", SmallPath, response);
         },
         AtLimit, {SmallPath}},
        // The body never comes: only a refusal on the headers ends this before the time-out.
        {"declared one byte over the limit",
         [](HttpTestServer &graph, const HttpTestServer &) {
             graph.on("GET", SmallPath,
                      image("abc").withHeader("Content-Length", QByteArray::number(ProfilePhotoService::MaxPhotoBytes + 1)));
         },
         std::nullopt, {SmallPath}},
        {"undeclared, one byte over the limit",
         [](HttpTestServer &graph, const HttpTestServer &) {
             HttpTestResponse response = image({});
             response.chunks = {{0ms, OverLimit.left(1000000)}, {10ms, OverLimit.mid(1000000)}};
             graph.on("GET", SmallPath, response);
         },
         std::nullopt, {SmallPath}},
        // The rest would come only after the time-out: the call must stop reading at the limit.
        {"undeclared, over the limit, then endless",
         [](HttpTestServer &graph, const HttpTestServer &) {
             HttpTestResponse response = image({});
             response.chunks = {{0ms, OverLimit}, {120s, "more"}};
             graph.on("GET", SmallPath, response);
         },
         std::nullopt, {SmallPath}},
        {"body broken off",
         [](HttpTestServer &graph, const HttpTestServer &) { graph.on("GET", SmallPath, image("0123456789").truncated()); },
         std::nullopt, {SmallPath}},
        {"connection closed",
         [](HttpTestServer &graph, const HttpTestServer &) { graph.on("GET", SmallPath, HttpTestResponse::close()); },
         std::nullopt, {SmallPath}},
        {"redirect within the origin",
         [](HttpTestServer &graph, const HttpTestServer &) {
             graph.on("GET", SmallPath, HttpTestResponse::redirect(302, "/moved"));
             graph.on("GET", "/moved", image("moved"));
         },
         QByteArray("moved"), {SmallPath, "/moved"}},
        // The token must not follow a redirect to another origin.
        {"redirect to another origin",
         [](HttpTestServer &graph, const HttpTestServer &elsewhere) {
             graph.on("GET", SmallPath, HttpTestResponse::redirect(302, elsewhere.url(QString::fromUtf8(SmallPath)).toEncoded()));
             graph.on("GET", FullPath, image("full"));
         },
         std::nullopt, {SmallPath}},
    };
    return cases;
}

}

class ProfilePhotoServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void answers_data()
    {
        addCaseRows(photoCases());
    }

    void answers()
    {
        const PhotoCase &c = currentCase(photoCases());
        HttpTestServer graph;
        HttpTestServer elsewhere;
        elsewhere.on("GET", SmallPath, image("stolen"));
        c.answer(graph, elsewhere);
        ProfilePhotoService service(graph.url(QString()).toString(), 20s);

        const PhotoOutcome outcome = fetchPhoto(service, std::make_shared<FakeCredential>());

        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QCOMPARE(outcome.photo.has_value(), c.expected.has_value());
        if (c.expected)
            QVERIFY(*outcome.photo == *c.expected); // not QCOMPARE: it would print megabytes
        QCOMPARE(graph.pathsAsked(), c.paths);
        QCOMPARE(elsewhere.requests().size(), 0);
        QVERIFY2(outcome.elapsedMs < 10000, qPrintable(QString::number(outcome.elapsedMs)));
    }

    void sendsOneTokenForGraphInTheTenant()
    {
        HttpTestServer graph;
        graph.on("GET", SmallPath, HttpTestResponse::text(404, ""));
        graph.on("GET", FullPath, image("full"));
        ProfilePhotoService service(graph.url(QString()).toString() + QStringLiteral("/"));
        auto credential = std::make_shared<FakeCredential>();

        const PhotoOutcome outcome = fetchPhoto(service, credential, QStringLiteral("tenant-1"));

        QCOMPARE(outcome.photo, std::optional<QByteArray>("full"));
        QCOMPARE(credential->requests.size(), 1);
        QCOMPARE(credential->requests[0].Scopes, QStringList{graph.url(QStringLiteral("/.default")).toString()});
        QCOMPARE(credential->requests[0].TenantId, std::optional<QString>(QStringLiteral("tenant-1")));
        const QList<HttpTestRequest> requests = graph.requests();
        QCOMPARE(requests.size(), 2);
        for (const HttpTestRequest &request : requests) {
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.header("Authorization"), std::optional<QByteArray>("Bearer photo-token"));
        }
    }

    void tokenFailuresGiveNothing_data()
    {
        QTest::addColumn<int>("failure");
        QTest::newRow("refused") << int(FakeCredential::Failure::Refused);
        // A cancellation the caller did not ask for (the credential's own time-out).
        QTest::newRow("cancelled by itself") << int(FakeCredential::Failure::Canceled);
    }

    void tokenFailuresGiveNothing()
    {
        QFETCH(int, failure);
        HttpTestServer graph;
        graph.on("GET", SmallPath, image("small"));
        ProfilePhotoService service(graph.url(QString()).toString());

        const PhotoOutcome outcome =
            fetchPhoto(service, std::make_shared<FakeCredential>(FakeCredential::Failure(failure)));

        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QCOMPARE(outcome.photo, std::nullopt);
        QCOMPARE(graph.requests().size(), 0);
    }

    void noCredentialGivesNothing()
    {
        ProfilePhotoService service(QStringLiteral("http://127.0.0.1:1"));
        const PhotoOutcome outcome = fetchPhoto(service, nullptr);
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.photo, std::nullopt);
    }

    void ownTimeOutGivesNothing()
    {
        HttpTestServer graph;
        graph.on("GET", SmallPath, HttpTestResponse::stall());
        graph.on("GET", FullPath, image("full"));
        ProfilePhotoService service(graph.url(QString()).toString(), 300ms);

        const PhotoOutcome outcome = fetchPhoto(service, std::make_shared<FakeCredential>());

        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QCOMPARE(outcome.photo, std::nullopt);
        QVERIFY2(outcome.elapsedMs >= 250 && outcome.elapsedMs < 10000, qPrintable(QString::number(outcome.elapsedMs)));
        QCOMPARE(graph.pathsAsked(), QList<QByteArray>{SmallPath});
    }

    // A body that trickles in slower than the limit is cut off too.
    void timeOutCoversTheWholeExchange()
    {
        HttpTestServer graph;
        HttpTestResponse response = image({});
        for (int i = 0; i < 40; ++i)
            response.chunks.append({100ms, "x"});
        graph.on("GET", SmallPath, response);
        ProfilePhotoService service(graph.url(QString()).toString(), 500ms);

        const PhotoOutcome outcome = fetchPhoto(service, std::make_shared<FakeCredential>());

        QVERIFY(!outcome.error);
        QCOMPARE(outcome.photo, std::nullopt);
        QVERIFY2(outcome.elapsedMs < 3000, qPrintable(QString::number(outcome.elapsedMs)));
    }

    // Stopped from this thread on a timer, or from another thread (as a Stop button's
    // token may be) once the request reached the server.
    void callerCancellationIsThrown_data()
    {
        QTest::addColumn<bool>("fromAnotherThread");
        QTest::newRow("from this thread") << false;
        QTest::newRow("from another thread") << true;
    }

    void callerCancellationIsThrown()
    {
        QFETCH(bool, fromAnotherThread);
        HttpTestServer graph;
        graph.on("GET", SmallPath, HttpTestResponse::stall());
        ProfilePhotoService service(graph.url(QString()).toString());
        std::stop_source stop;
        std::jthread stopper;
        if (fromAnotherThread) {
            stopper = std::jthread([&stop, &graph] {
                if (graph.waitForRequests(1))
                    stop.request_stop();
            });
        } else {
            QTimer::singleShot(200ms, [&stop] { stop.request_stop(); });
        }

        const PhotoOutcome outcome = fetchPhoto(service, std::make_shared<FakeCredential>(), std::nullopt, stop.get_token());

        QVERIFY2(outcome.cancelled(), qPrintable(outcome.errorText()));
        QVERIFY2(outcome.elapsedMs < 10000, qPrintable(QString::number(outcome.elapsedMs)));
    }

    void cancelledTokenRequestIsThrown()
    {
        ProfilePhotoService service(QStringLiteral("http://127.0.0.1:1"));
        std::stop_source stop;
        stop.request_stop();
        const PhotoOutcome outcome = fetchPhoto(service, std::make_shared<FakeCredential>(FakeCredential::Failure::Canceled),
                                                std::nullopt, stop.get_token());
        QVERIFY2(outcome.cancelled(), qPrintable(outcome.errorText()));
    }

    void graphAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://graph.example.com" << true;
        QTest::newRow("https with trailing slash") << "https://graph.example.com/" << true;
        QTest::newRow("http on loopback") << "http://127.0.0.1:8080" << true;
        QTest::newRow("http on localhost") << "http://localhost:8080" << true;
        QTest::newRow("http elsewhere") << "http://graph.example.com" << false;
        QTest::newRow("other scheme") << "ftp://graph.example.com" << false;
        QTest::newRow("relative") << "graph.example.com" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("with a query") << "https://graph.example.com?x=1" << false;
    }

    void graphAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        if (accepted) {
            ProfilePhotoService service(address);
            QVERIFY(!service.GraphAddress().toString().endsWith(QLatin1Char('/')));
        } else {
            QVERIFY_THROWS_EXCEPTION(ArgumentException, ProfilePhotoService{address});
        }
    }

    void graphAddressDefaultsToTheBuilds()
    {
        ProfilePhotoService service;
        QCOMPARE(service.GraphAddress(), QUrl(QString::fromUtf8(Tarnwell::Config::GraphUrl)));
    }
};

TARNWELL_TEST_MAIN(ProfilePhotoServiceTest)
#include "ProfilePhotoServiceTest.moc"
