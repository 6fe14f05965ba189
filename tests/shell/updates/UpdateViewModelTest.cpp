#include "shell/updates/UpdateViewModel.h"

#include "TarnwellConfig.h"
#include "core/Errors.h"
#include "support/AwaitTask.h"
#include "support/TestMain.h"
#include "support/http/HttpTestServer.h"

#include <QSignalSpy>

#include <optional>
#include <stop_token>

using namespace Tarnwell::Core;
using namespace Tarnwell::Core::Updates;
using namespace Tarnwell::Desktop::ViewModels;
using namespace Tarnwell::Testing;

Q_DECLARE_METATYPE(UpdateCheckResult)
Q_DECLARE_METATYPE(HttpTestResponse)

namespace {

QString BuiltInHost()
{
    return QUrl(QString::fromUtf8(Tarnwell::Config::UpdateFileUrl)).host();
}

UpdateCheckResult Result(bool ok, const char *running, std::optional<QString> latest, std::optional<QDate> date,
                         bool isNewer, std::optional<QString> problem)
{
    UpdateCheckResult result;
    result.Ok = ok;
    result.Running = QString::fromUtf8(running);
    result.Latest = std::move(latest);
    result.Date = date;
    result.IsNewer = isNewer;
    result.Problem = std::move(problem);
    return result;
}

}

class UpdateViewModelTest : public QObject
{
    Q_OBJECT

private:
    std::optional<HttpTestServer> m_server;

    UpdateClient Client(const char *running) const
    {
        return UpdateClient(nullptr, m_server->url(QStringLiteral("/version.json")).toString(),
                            QString::fromUtf8(running));
    }

private slots:
    void init() { m_server.emplace(); }
    void cleanup() { m_server.reset(); }

    void textOf_data()
    {
        QTest::addColumn<UpdateCheckResult>("result");
        QTest::addColumn<QString>("text");
        const QDate may3(2026, 5, 3);
        QTest::newRow("problem") << Result(false, "3.1.0", {}, {}, false, QStringLiteral("Host could not be reached."))
                                 << QStringLiteral("Host could not be reached.");
        QTest::newRow("failed without problem") << Result(false, "3.1.0", {}, {}, false, {})
                                                << QStringLiteral("The check for updates failed.");
        QTest::newRow("latest") << Result(true, "3.1.0", QStringLiteral("3.1.0"), may3, false, {})
                                << QStringLiteral("You have Tarnwell 3.1.0, the latest.");
        QTest::newRow("newer with date") << Result(true, "3.1.0", QStringLiteral("3.2.0"), may3, true, {})
                                         << QStringLiteral("Tarnwell 3.2.0 is out, released 3 May 2026. You have 3.1.0.");
        QTest::newRow("newer, two-digit day") << Result(true, "1.0", QStringLiteral("2.0"), QDate(2025, 12, 24), true, {})
                                              << QStringLiteral("Tarnwell 2.0 is out, released 24 December 2025. You have 1.0.");
        QTest::newRow("newer without date") << Result(true, "3.1.0", QStringLiteral("3.2.0"), {}, true, {})
                                            << QStringLiteral("Tarnwell 3.2.0 is out. You have 3.1.0.");
    }

    void textOf()
    {
        QFETCH(UpdateCheckResult, result);
        QFETCH(QString, text);
        QCOMPARE(UpdateViewModel::TextOf(result), text);
    }

    void textOfIgnoresTheUsersLocale()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString text =
            UpdateViewModel::TextOf(Result(true, "3.1.0", QStringLiteral("3.2.0"), QDate(2026, 3, 1), true, {}));
        QLocale::setDefault(before);
        QCOMPARE(text, QStringLiteral("Tarnwell 3.2.0 is out, released 1 March 2026. You have 3.1.0."));
    }

    void startsWithTheBuiltInHost()
    {
        // The address in use does not change the start text.
        UpdateViewModel model(Client("3.1.0"));
        QCOMPARE(model.Text(), QStringLiteral("Checking ") + BuiltInHost() + QStringLiteral("..."));
        QVERIFY(!BuiltInHost().isEmpty());
        QCOMPARE(model.CanDownload(), false);
    }

    void checkShowsTheOutcome_data()
    {
        QTest::addColumn<QByteArray>("running");
        QTest::addColumn<HttpTestResponse>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("canDownload");

        QTest::newRow("newer, dated")
            << QByteArray("3.1.0")
            << HttpTestResponse::json(200, "{\"version\":\"3.2.0\",\"date\":\"2026-05-03\",\"downloads\":\"https://x/y\"}")
            << QStringLiteral("Tarnwell 3.2.0 is out, released 3 May 2026. You have 3.1.0.") << true;
        QTest::newRow("newer, undated") << QByteArray("3.1.0") << HttpTestResponse::json(200, "{\"version\":\"3.2.0\"}")
                                        << QStringLiteral("Tarnwell 3.2.0 is out. You have 3.1.0.") << true;
        QTest::newRow("equal") << QByteArray("3.1.0") << HttpTestResponse::json(200, "{\"version\":\"3.1.0\"}")
                               << QStringLiteral("You have Tarnwell 3.1.0, the latest.") << false;
        QTest::newRow("lower") << QByteArray("3.1.0") << HttpTestResponse::json(200, "{\"version\":\"3.0.9\"}")
                               << QStringLiteral("You have Tarnwell 3.1.0, the latest.") << false;
        QTest::newRow("running unknown") << QByteArray("unknown")
                                         << HttpTestResponse::json(200, "{\"version\":\"9.0.0\"}")
                                         << QStringLiteral("You have Tarnwell unknown, the latest.") << false;
        QTest::newRow("not found") << QByteArray("3.1.0") << HttpTestResponse::text(404, "gone")
                                   << UpdateClient::AnswerProblem() << false;
        QTest::newRow("no answer") << QByteArray("3.1.0") << HttpTestResponse::close()
                                   << UpdateClient::NetworkProblem() << false;
    }

    void checkShowsTheOutcome()
    {
        QFETCH(QByteArray, running);
        QFETCH(HttpTestResponse, answer);
        QFETCH(QString, text);
        QFETCH(bool, canDownload);

        m_server->on("GET", "/version.json", answer);
        UpdateViewModel model(Client(running.constData()));
        QSignalSpy textChanged(&model, &UpdateViewModel::textChanged);
        QSignalSpy canDownloadChanged(&model, &UpdateViewModel::canDownloadChanged);
        awaitTask(model.CheckAsync());
        QCOMPARE(model.Text(), text);
        QCOMPARE(model.CanDownload(), canDownload);
        QCOMPARE(textChanged.count(), 1);
        QCOMPARE(canDownloadChanged.count(), canDownload ? 1 : 0);
        // Qt asks again once when a kept-alive connection closes without an answer.
        QVERIFY(!m_server->requests().isEmpty());
        QCOMPARE(m_server->requests().at(0).header("Accept"), std::optional<QByteArray>("application/json"));
    }

    void stoppedCheckChangesNothing()
    {
        m_server->on("GET", "/version.json", HttpTestResponse::stall());
        UpdateViewModel model(Client("3.1.0"));
        const QString start = model.Text();
        QSignalSpy textChanged(&model, &UpdateViewModel::textChanged);
        std::stop_source stop;
        QCoro::Task<void> check = model.CheckAsync(stop.get_token());
        QVERIFY(m_server->waitForRequests(1));
        stop.request_stop();
        QVERIFY_THROWS_EXCEPTION(OperationCanceledException, awaitTask(std::move(check)));
        QCOMPARE(model.Text(), start);
        QCOMPARE(model.CanDownload(), false);
        QCOMPARE(textChanged.count(), 0);
    }

    void downloadOpensTheDownloadPage()
    {
        QList<QUrl> opened;
        UpdateViewModel model(Client("3.1.0"), [&opened](const QUrl &address) {
            opened.append(address);
            return true;
        });
        model.download();
        QCOMPARE(opened, QList<QUrl>{QUrl(QString::fromUtf8(Tarnwell::Config::DownloadUrl))});
        QCOMPARE(model.property("downloadPage").toUrl(), opened.at(0));
    }
};

TARNWELL_TEST_MAIN(UpdateViewModelTest)
#include "UpdateViewModelTest.moc"
