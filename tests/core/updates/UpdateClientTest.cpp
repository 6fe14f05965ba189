#include "TarnwellConfig.h"
#include "core/Errors.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "core/updates/UpdateClient.h"
#include "support/TaskOutcome.h"
#include "support/CaseRows.h"
#include "support/TestMain.h"
#include "support/http/HttpTestServer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <stop_token>
#include <vector>

using namespace Tarnwell::Core;
using namespace Tarnwell::Core::Updates;
using namespace Tarnwell::Testing;
using Tarnwell::Core::Diagnostics::DiagnosticLog;
using namespace std::chrono_literals;

namespace {

const QByteArray FilePath = "/version.json";
const char *const AddressVariable = "TARNWELL_UPDATE_URL";

// Sets or clears TARNWELL_UPDATE_URL for one test and puts the old state back.
class AddressVariableGuard
{
public:
    explicit AddressVariableGuard(const std::optional<QByteArray> &value)
        : m_had(qEnvironmentVariableIsSet(AddressVariable)), m_old(qgetenv(AddressVariable))
    {
        if (value)
            qputenv(AddressVariable, *value);
        else
            qunsetenv(AddressVariable);
    }
    ~AddressVariableGuard()
    {
        if (m_had)
            qputenv(AddressVariable, m_old);
        else
            qunsetenv(AddressVariable);
    }

private:
    bool m_had;
    QByteArray m_old;
};

using CheckOutcome = Outcome<UpdateCheckResult>;

// Runs one check to its end in this thread's event loop.
CheckOutcome check(const UpdateClient &client, std::stop_token token = {})
{
    return settle(client.CheckAsync(std::move(token)), 60s);
}

QString text(const std::optional<QString> &value)
{
    return value ? QLatin1Char('"') + *value + QLatin1Char('"') : QStringLiteral("<none>");
}

QString describe(const UpdateCheckResult &r)
{
    return QStringLiteral("Ok=%1 Running=%2 Latest=%3 Date=%4 Downloads=%5 IsNewer=%6 Problem=%7")
        .arg(r.Ok)
        .arg(text(r.Running), text(r.Latest), r.Date ? r.Date->toString(Qt::ISODate) : QStringLiteral("<none>"),
             text(r.Downloads))
        .arg(r.IsNewer)
        .arg(text(r.Problem));
}

UpdateCheckResult failure(const QString &running, const QString &problem)
{
    UpdateCheckResult result;
    result.Running = running;
    result.Problem = problem;
    return result;
}

UpdateCheckResult success(const QString &running, const QString &latest, std::optional<QDate> date,
                          std::optional<QString> downloads, bool isNewer)
{
    UpdateCheckResult result;
    result.Ok = true;
    result.Running = running;
    result.Latest = latest;
    result.Date = date;
    result.Downloads = std::move(downloads);
    result.IsNewer = isNewer;
    return result;
}

// A loopback address where nothing listens.
QUrl closedAddress()
{
    QTcpServer listener;
    listener.listen(QHostAddress::LocalHost);
    const quint16 port = listener.serverPort();
    listener.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/version.json").arg(port));
}

HttpTestResponse chunked(const QByteArray &body, std::chrono::milliseconds lastDelay = 10ms)
{
    HttpTestResponse response = HttpTestResponse::json(200, {});
    const qsizetype half = body.size() / 2;
    response.chunks = {{0ms, body.left(half)}, {lastDelay, body.mid(half)}};
    return response;
}

const QByteArray HugeFile = R"({"version":"9.9.9","notes":")" + QByteArray(UpdateClient::MaxAnswerBytes, 'n') + R"("})";

enum class Problem { Network, Answer };

// One way the version file's host can answer badly.
struct ProblemCase {
    const char *name;
    std::function<void(HttpTestServer &host)> answer;
    Problem problem;
    QString logLine; // the log entry's message
};

const std::vector<ProblemCase> &problemCases()
{
    static const std::vector<ProblemCase> cases = {
        {"not JSON", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::text(200, "version 2.0")); },
         Problem::Answer, "GET version.json 200"},
        {"HTML page",
         [](HttpTestServer &h) {
             h.on("GET", FilePath,
                  HttpTestResponse::text(200, "<!DOCTYPE html><html><body>Not here</body></html>", "text/html"));
         },
         Problem::Answer, "GET version.json 200"},
        {"empty body", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, "")); },
         Problem::Answer, "GET version.json 200"},
        {"JSON null", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, "null")); },
         Problem::Answer, "GET version.json 200"},
        {"array", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"(["1.2.0"])")); },
         Problem::Answer, "GET version.json 200"},
        {"no version", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"date":"2024-01-02"})")); },
         Problem::Answer, "GET version.json 200"},
        {"null version", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":null})")); },
         Problem::Answer, "GET version.json 200"},
        {"Version in another letter case",
         [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"Version":"1.2.0"})")); },
         Problem::Answer, "GET version.json 200"},
        {"version as a number", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":1.2})")); },
         Problem::Answer, "GET version.json 200"},
        {"date as a number",
         [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":"1.2","date":20240102})")); },
         Problem::Answer, "GET version.json 200"},
        {"notes as an object",
         [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":"1.2","notes":{}})")); },
         Problem::Answer, "GET version.json 200"},
        {"comment",
         [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, "{/* latest */\"version\":\"1.2\"}")); },
         Problem::Answer, "GET version.json 200"},
        {"trailing comma", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":"1.2",})")); },
         Problem::Answer, "GET version.json 200"},
        {"two documents",
         [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":"1.2"}{"version":"1.3"})")); },
         Problem::Answer, "GET version.json 200"},
        {"version with a v", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":"v1.2.0"})")); },
         Problem::Answer, "GET version.json 200"},
        {"pre-release version",
         [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":"1.2.0-beta"})")); },
         Problem::Answer, "GET version.json 200"},
        {"one component", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":"1"})")); },
         Problem::Answer, "GET version.json 200"},
        {"five components", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":"1.2.3.4.5"})")); },
         Problem::Answer, "GET version.json 200"},
        {"negative component", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":"1.-2"})")); },
         Problem::Answer, "GET version.json 200"},
        {"empty component", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":"1..2"})")); },
         Problem::Answer, "GET version.json 200"},
        {"component too large",
         [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":"1.2147483648"})")); },
         Problem::Answer, "GET version.json 200"},
        {"404", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::text(404, "Not found")); },
         Problem::Answer, "GET version.json 404"},
        {"500 with a good body",
         [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(500, R"({"version":"1.2.0"})")); },
         Problem::Answer, "GET version.json 500"},
        {"huge file, declared", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, HugeFile)); },
         Problem::Answer, "GET version.json 200"},
        {"huge file, undeclared", [](HttpTestServer &h) { h.on("GET", FilePath, chunked(HugeFile)); }, Problem::Answer,
         "GET version.json 200"},
        // The rest would come only after the time-out: reading must stop at the limit.
        {"huge file, undeclared, then endless",
         [](HttpTestServer &h) {
             HttpTestResponse response = HttpTestResponse::json(200, {});
             response.chunks = {{0ms, HugeFile}, {120s, "}"}};
             h.on("GET", FilePath, response);
         },
         Problem::Answer, "GET version.json 200"},
        {"declared huge, never sent",
         [](HttpTestServer &h) {
             h.on("GET", FilePath,
                  HttpTestResponse::json(200, "{").withHeader("Content-Length", QByteArray::number(UpdateClient::MaxAnswerBytes + 1)));
         },
         Problem::Answer, "GET version.json 200"},
        // http on another host is not an address the check accepts, so it is not followed.
        {"redirect to http elsewhere",
         [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::redirect(302, "http://192.0.2.1/version.json")); },
         Problem::Answer, "GET version.json 302"},
        {"redirect to another scheme",
         [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::redirect(301, "ftp://127.0.0.1/version.json")); },
         Problem::Answer, "GET version.json 301"},
        {"connection closed", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::close()); }, Problem::Network,
         "GET version.json failed: RemoteHostClosedError"},
        {"body broken off",
         [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":"1.2.0"})").truncated()); },
         Problem::Network, "GET version.json failed: RemoteHostClosedError"},
        {"slower than the time-out",
         [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":"1.2.0"})").withDelay(5s)); },
         Problem::Network, "GET version.json failed: TimeoutError"},
        {"no answer at all", [](HttpTestServer &h) { h.on("GET", FilePath, HttpTestResponse::stall()); }, Problem::Network,
         "GET version.json failed: TimeoutError"},
        {"body slower than the time-out",
         [](HttpTestServer &h) { h.on("GET", FilePath, chunked(R"({"version":"1.2.0"})", 5s)); }, Problem::Network,
         "GET version.json failed: TimeoutError"},
    };
    return cases;
}

// A file the host answers well, with what the check should give.
struct AnswerCase {
    const char *name;
    QByteArray body;
    QString running;
    UpdateCheckResult expected;
};

const std::vector<AnswerCase> &answerCases()
{
    const QString dl = QStringLiteral("https://example.com/get");
    static const std::vector<AnswerCase> cases = {
        {"newer by a build", R"({"version":"1.2.0"})", "1.2", success("1.2", "1.2.0", {}, {}, true)},
        {"the same", R"({"version":"1.2.0"})", "1.2.0", success("1.2.0", "1.2.0", {}, {}, false)},
        {"running unknown", R"({"version":"1.2.0"})", "unknown", success("unknown", "1.2.0", {}, {}, false)},
        {"running newer", R"({"version":"1.2.0"})", "1.3", success("1.3", "1.2.0", {}, {}, false)},
        {"numbers, not text", R"({"version":"1.10"})", "1.9.9.9", success("1.9.9.9", "1.10", {}, {}, true)},
        {"by revision", R"({"version":"1.2.3.4"})", "1.2.3", success("1.2.3", "1.2.3.4", {}, {}, true)},
        {"blanks and plus signs kept as given", R"({"version":" 2 .+0"})", "1.5", success("1.5", " 2 .+0", {}, {}, true)},
        {"all members",
         R"({"version":"3.1.0","date":"2024-03-05","downloads":"https://example.com/get","notes":"Fixes."})", "3.0",
         success("3.0", "3.1.0", QDate(2024, 3, 5), dl, true)},
        {"extra members ignored", R"({"product":"x","version":"3.1","size":12,"list":[1,{}]})", "3.1",
         success("3.1", "3.1", {}, {}, false)},
        {"nulls count as absent", R"({"version":"3.1","date":null,"downloads":null,"notes":null})", "3.0",
         success("3.0", "3.1", {}, {}, true)},
        {"date without leading zeros", R"({"version":"3.1","date":"2024-3-5"})", "3.0", success("3.0", "3.1", {}, {}, true)},
        {"date with blanks", R"({"version":"3.1","date":" 2024-03-05"})", "3.0", success("3.0", "3.1", {}, {}, true)},
        {"date that does not exist", R"({"version":"3.1","date":"2023-02-29"})", "3.0", success("3.0", "3.1", {}, {}, true)},
        {"date with a time", R"({"version":"3.1","date":"2024-03-05T10:00:00"})", "3.0", success("3.0", "3.1", {}, {}, true)},
        {"leap day", R"({"version":"3.1","date":"2024-02-29"})", "3.0", success("3.0", "3.1", QDate(2024, 2, 29), {}, true)},
        {"byte-order mark", "\xEF\xBB\xBF{\"version\":\"3.1\"}", "3.0", success("3.0", "3.1", {}, {}, true)},
    };
    return cases;
}

}

class UpdateClientTest : public QObject
{
    Q_OBJECT

private slots:
    void problems_data()
    {
        addCaseRows(problemCases());
    }

    void problems()
    {
        const ProblemCase &c = currentCase(problemCases());
        HttpTestServer host;
        c.answer(host);
        const UpdateClient client(nullptr, host.url(QString::fromUtf8(FilePath)).toString(), QStringLiteral("1.0"), 1s);

        const CheckOutcome outcome = check(client);

        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        const QString problem = c.problem == Problem::Network ? UpdateClient::NetworkProblem() : UpdateClient::AnswerProblem();
        QVERIFY2(*outcome.value == failure(QStringLiteral("1.0"), problem), qPrintable(describe(*outcome.value)));
        QVERIFY2(outcome.elapsedMs < 4000, qPrintable(QString::number(outcome.elapsedMs)));
    }

    void problemsAreLogged()
    {
        QTemporaryDir folder;
        QVERIFY(DiagnosticLog::TurnOn(folder.path()));
        for (const ProblemCase &c : problemCases()) {
            HttpTestServer host;
            c.answer(host);
            const UpdateClient client(nullptr, host.url(QString::fromUtf8(FilePath)).toString(), QStringLiteral("1.0"), 1s);
            check(client);
        }
        const std::optional<QString> path = DiagnosticLog::CurrentPath();
        DiagnosticLog::TurnOff();
        QVERIFY(path);
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList logged;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"))) {
            const qsizetype area = line.indexOf(QStringLiteral("Z [Update] "));
            if (area >= 0)
                logged.append(line.mid(area + 11));
        }
        QStringList expected;
        for (const ProblemCase &c : problemCases())
            expected.append(c.logLine);
        QCOMPARE(logged, expected);
    }

    void problemSentences()
    {
        // Both name the built-in host and the download page, whatever address was asked.
        const QString host = QUrl(QString::fromUtf8(Tarnwell::Config::UpdateFileUrl)).host();
        const QString page = QString::fromUtf8(Tarnwell::Config::DownloadUrl);
        QCOMPARE(UpdateClient::NetworkProblem(),
                 host + " could not be reached. Check the connection, or see " + page + " in a browser.");
        QCOMPARE(UpdateClient::AnswerProblem(), host + " gave an answer Tarnwell could not read. See " + page + " in a browser.");
    }

    void refusedConnection()
    {
        QTemporaryDir folder;
        QVERIFY(DiagnosticLog::TurnOn(folder.path()));
        const UpdateClient client(nullptr, closedAddress().toString(), QStringLiteral("1.0"));
        const CheckOutcome outcome = check(client);
        const std::optional<QString> path = DiagnosticLog::CurrentPath();
        DiagnosticLog::TurnOff();

        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QVERIFY(*outcome.value == failure(QStringLiteral("1.0"), UpdateClient::NetworkProblem()));
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("Z [Update] GET version.json failed: ConnectionRefusedError\r\n"));
    }

    void answers_data()
    {
        addCaseRows(answerCases());
    }

    void answers()
    {
        const AnswerCase &c = currentCase(answerCases());
        HttpTestServer host;
        host.on("GET", FilePath, HttpTestResponse::text(200, c.body, "application/octet-stream"));
        const UpdateClient client(nullptr, host.url(QString::fromUtf8(FilePath)).toString(), c.running);

        const CheckOutcome outcome = check(client);

        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QVERIFY2(*outcome.value == c.expected,
                 qPrintable(describe(*outcome.value) + QStringLiteral("\nexpected ") + describe(c.expected)));
    }

    void asksForJsonWithGet()
    {
        HttpTestServer host;
        host.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":"1.0"})"));
        const UpdateClient client(nullptr, host.url(QString::fromUtf8(FilePath)).toString(), QStringLiteral("1.0"));

        QVERIFY(check(client).value->Ok);
        QVERIFY(check(client).value->Ok); // a client checks any number of times

        const QList<HttpTestRequest> requests = host.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].header("Accept"), std::optional<QByteArray>("application/json"));
    }

    void followsRedirectsToAcceptedAddresses()
    {
        HttpTestServer host;
        HttpTestServer mirror;
        host.on("GET", FilePath, HttpTestResponse::redirect(302, "/moved.json"));
        host.on("GET", "/moved.json", HttpTestResponse::redirect(307, mirror.url(QStringLiteral("/v.json")).toEncoded()));
        mirror.on("GET", "/v.json", HttpTestResponse::json(200, R"({"version":"2.0"})"));
        const UpdateClient client(nullptr, host.url(QString::fromUtf8(FilePath)).toString(), QStringLiteral("1.0"));

        const CheckOutcome outcome = check(client);

        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QVERIFY2(*outcome.value == success("1.0", "2.0", {}, {}, true), qPrintable(describe(*outcome.value)));
        QCOMPARE(host.pathsAsked(), (QList<QByteArray>{FilePath, "/moved.json"}));
        QCOMPARE(mirror.pathsAsked(), QList<QByteArray>{"/v.json"});
    }

    void givenHttpClientIsUsed()
    {
        HttpTestServer host;
        host.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":"1.1"})"));
        QNetworkAccessManager http;
        int finished = 0;
        connect(&http, &QNetworkAccessManager::finished, this, [&finished] { ++finished; });
        const UpdateClient client(&http, host.url(QString::fromUtf8(FilePath)).toString(), QStringLiteral("1.0"));
        QVERIFY(check(client).value->IsNewer);
        QCOMPARE(finished, 1);
    }

    void callerCancellation()
    {
        QTemporaryDir folder;
        QVERIFY(DiagnosticLog::TurnOn(folder.path()));
        HttpTestServer host;
        host.on("GET", FilePath, HttpTestResponse::stall());
        const UpdateClient client(nullptr, host.url(QString::fromUtf8(FilePath)).toString(), QStringLiteral("1.0"));
        std::stop_source stop;
        QTimer::singleShot(200ms, [&stop] { stop.request_stop(); });

        const CheckOutcome outcome = check(client, stop.get_token());
        const std::optional<QString> path = DiagnosticLog::CurrentPath();
        DiagnosticLog::TurnOff();

        QVERIFY2(outcome.cancelled(), qPrintable(outcome.errorText()));
        QVERIFY(outcome.elapsedMs < 10000);
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("[Update]")); // nothing is logged for a stop
    }

    void stoppedBeforeItStarts()
    {
        const UpdateClient client(nullptr, QStringLiteral("http://127.0.0.1:1/version.json"), QStringLiteral("1.0"));
        std::stop_source stop;
        stop.request_stop();
        const CheckOutcome outcome = check(client, stop.get_token());
        QVERIFY2(outcome.cancelled(), qPrintable(outcome.errorText()));
        QVERIFY(!outcome.value);
    }

    void addressFromEnvironment_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << QByteArray("https://updates.example.com/version.json") << true;
        QTest::newRow("http on 127.0.0.1 with a port") << QByteArray("http://127.0.0.1:8123/version.json") << true;
        QTest::newRow("blanks around it") << QByteArray("  http://127.0.0.1:8123/version.json \t") << true;
        QTest::newRow("http on localhost") << QByteArray("http://LocalHost/version.json") << true;
        QTest::newRow("http on ::1") << QByteArray("http://[::1]:8123/version.json") << true;
        QTest::newRow("http on 127.1.2.3") << QByteArray("http://127.1.2.3/version.json") << true;
        QTest::newRow("http elsewhere") << QByteArray("http://updates.example.com/version.json") << false;
        QTest::newRow("http on a name that starts with 127") << QByteArray("http://127.0.0.1.example.com/v.json") << false;
        QTest::newRow("ftp") << QByteArray("ftp://updates.example.com/version.json") << false;
        QTest::newRow("file") << QByteArray("file:///tmp/version.json") << false;
        QTest::newRow("relative path") << QByteArray("updates/version.json") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("blanks") << QByteArray("   ") << false;
        QTest::newRow("https without a host") << QByteArray("https:///version.json") << false;
    }

    void addressFromEnvironment()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, accepted);
        const AddressVariableGuard guard(value);
        if (accepted) {
            const UpdateClient client;
            QCOMPARE(client.Address(), QUrl(QString::fromUtf8(value).trimmed()));
            return;
        }
        const QString message = QStringLiteral("TARNWELL_UPDATE_URL must be an https:// address, such as ")
            + QString::fromUtf8(Tarnwell::Config::UpdateFileUrl) + QStringLiteral(".");
        try {
            const UpdateClient client;
            QFAIL(qPrintable(QStringLiteral("accepted ") + client.Address().toString()));
        } catch (const ArgumentException &error) {
            QCOMPARE(error.message(), message);
        }
        // The same words whichever source the bad address came from.
        try {
            const UpdateClient client(nullptr, QString::fromUtf8(value));
            QFAIL("accepted as an argument");
        } catch (const ArgumentException &error) {
            QCOMPARE(error.message(), message);
        }
    }

    void environmentIsReadByEveryConstruction()
    {
        HttpTestServer host;
        host.on("GET", FilePath, HttpTestResponse::json(200, R"({"version":"1.0"})"));
        {
            const AddressVariableGuard guard(std::nullopt);
            QCOMPARE(UpdateClient().Address(), QUrl(QString::fromUtf8(Tarnwell::Config::UpdateFileUrl)));
        }
        const AddressVariableGuard guard(host.url(QString::fromUtf8(FilePath)).toEncoded());
        const UpdateClient client;
        QCOMPARE(client.Address(), host.url(QString::fromUtf8(FilePath)));
        QVERIFY(check(client).value->Ok);
        QCOMPARE(host.requests().size(), 1);
        // An address given to the constructor wins over the variable.
        QCOMPARE(UpdateClient(nullptr, QStringLiteral("https://other.example.com/v.json")).Address(),
                 QUrl(QStringLiteral("https://other.example.com/v.json")));
    }

    void runningVersionComesFromTheBuild()
    {
        QString expected = QString::fromUtf8(Tarnwell::Config::Version);
        expected = expected.left(expected.indexOf(QLatin1Char('+')) < 0 ? expected.size() : expected.indexOf(QLatin1Char('+')));
        QVERIFY(!expected.isEmpty());
        const UpdateClient client(nullptr, QStringLiteral("https://example.com/version.json"));
        QCOMPARE(client.Running(), expected);
        QVERIFY(UpdateClient::ParseVersion(client.Running()));
    }

    void versions_data()
    {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        QTest::newRow("missing build") << "1.2" << "1.2.0";
        QTest::newRow("missing revision") << "1.2.3" << "1.2.3.0";
        QTest::newRow("minor as a number") << "1.9" << "1.10";
        QTest::newRow("major first") << "1.99.99.99" << "2.0";
        QTest::newRow("blanks and plus") << " 1 . +2 " << "1.3";
        QTest::newRow("zeros") << "0.0" << "0.0.0.0";
    }

    void versions()
    {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        const auto a = UpdateClient::ParseVersion(lower);
        const auto b = UpdateClient::ParseVersion(higher);
        QVERIFY(a && b);
        QVERIFY(*a < *b);
        QVERIFY(!(*b < *a));
    }
};

TARNWELL_TEST_MAIN(UpdateClientTest)
#include "UpdateClientTest.moc"
