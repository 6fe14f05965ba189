#include "shell/views/UpdateWindowPresenter.h"

#include "TarnwellConfig.h"
#include "core/Errors.h"
#include "shell/views/WindowHost.h"
#include "support/TestMain.h"
#include "support/app/HostedMain.h"
#include "support/app/ShownParts.h"
#include "support/http/HttpTestServer.h"
#include "shell/views/QmlTestSupport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <optional>

using namespace Tarnwell::Core;
using namespace Tarnwell::Core::Updates;
using namespace Tarnwell::Desktop::Views;
using namespace Tarnwell::Testing;

namespace {

QObject *Part(QQuickWindow *window, const char *name)
{
    return window ? window->findChild<QObject *>(QLatin1StringView(name)) : nullptr;
}

QString Text(QQuickWindow *window, const char *name)
{
    QObject *part = Part(window, name);
    return part ? part->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1StringView(name));
}

bool IsShown(QQuickWindow *window, const char *name)
{
    QObject *part = Part(window, name);
    return part && part->property("visible").toBool();
}

QQuickWindow *ShownUpdateWindow()
{
    return Tarnwell::Testing::App::WindowWith(QStringLiteral("UpdateText"));
}

// Started needs a value.
QCoro::Task<bool> Finished(QCoro::Task<void> task)
{
    co_await task;
    co_return true;
}

QString StartText()
{
    return QStringLiteral("Checking ") + QUrl(QString::fromUtf8(Tarnwell::Config::UpdateFileUrl)).host()
        + QStringLiteral("...");
}

}

class UpdateWindowTest : public QObject
{
    Q_OBJECT

private:
    std::optional<HttpTestServer> m_server;
    std::optional<Tarnwell::Testing::App::HostedMain<>> m_desk;

    UpdateClient Client(QNetworkAccessManager *http = nullptr) const
    {
        return UpdateClient(http, m_server->url(QStringLiteral("/version.json")).toString(), QStringLiteral("3.1.0"));
    }

private slots:
    void init()
    {
        m_server.emplace();
        m_desk.emplace();
    }

    void cleanup()
    {
        m_desk.reset();
        m_server.reset();
    }

    void newerVersionOffersDownload()
    {
        m_server->on("GET", "/version.json",
                     HttpTestResponse::json(200, "{\"version\":\"3.2.0\",\"date\":\"2026-05-03\"}"));
        QList<QUrl> opened;
        Started<bool> shown(Finished(UpdateWindowPresenter::ShowAsync(m_desk->host, &m_desk->main, Client(),
                                                                      [&opened](const QUrl &address) {
                                                                          opened.append(address);
                                                                          return true;
                                                                      })));
        QQuickWindow *window = ShownUpdateWindow();
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Check for updates"));
        QCOMPARE(window->width(), 480);
        QCOMPARE(window->minimumHeight(), window->maximumHeight());
        QCOMPARE(window->flags() & Qt::WindowType_Mask, Qt::Dialog);
        QCOMPARE(window->transientParent(), &m_desk->main);
        QCOMPARE(window->modality(), Qt::WindowModal);
        // While the check runs: the start text and no button but Close.
        QCOMPARE(Text(window, "UpdateText"), StartText());
        QVERIFY(!IsShown(window, "DownloadButton"));
        QVERIFY(IsShown(window, "CloseButton"));

        QTRY_COMPARE(Text(window, "UpdateText"),
                     QStringLiteral("Tarnwell 3.2.0 is out, released 3 May 2026. You have 3.1.0."));
        QVERIFY(IsShown(window, "DownloadButton"));
        QCOMPARE(Text(window, "DownloadButton"), QStringLiteral("Download"));
        QCOMPARE(Text(window, "CloseButton"), QStringLiteral("Close"));
        QCOMPARE(m_server->requests().size(), 1);

        QVERIFY(QMetaObject::invokeMethod(Part(window, "DownloadButton"), "clicked"));
        QVERIFY(shown.wait());
        QVERIFY(!shown.error());
        QCOMPARE(opened, QList<QUrl>{QUrl(QString::fromUtf8(Tarnwell::Config::DownloadUrl))});
        QVERIFY(!ShownUpdateWindow());
    }

    void enterAndEscapePressClose_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }

    void enterAndEscapePressClose()
    {
        QFETCH(int, key);
        // Even with Download on offer, the keyboard never presses it.
        m_server->on("GET", "/version.json", HttpTestResponse::json(200, "{\"version\":\"4.0\"}"));
        int opened = 0;
        Started<bool> shown(Finished(UpdateWindowPresenter::ShowAsync(m_desk->host, &m_desk->main, Client(),
                                                                      [&opened](const QUrl &) {
                                                                          ++opened;
                                                                          return true;
                                                                      })));
        QPointer<QQuickWindow> window = ShownUpdateWindow();
        QVERIFY(window);
        QTRY_VERIFY(IsShown(window, "DownloadButton"));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window.data(), Qt::Key(key));
        QVERIFY(shown.wait());
        QVERIFY(!shown.error());
        QCOMPARE(opened, 0);
    }

    void latestVersionOffersNoDownload()
    {
        m_server->on("GET", "/version.json", HttpTestResponse::json(200, "{\"version\":\"3.1.0\"}"));
        Started<bool> shown(Finished(UpdateWindowPresenter::ShowAsync(m_desk->host, &m_desk->main, Client())));
        QQuickWindow *window = ShownUpdateWindow();
        QVERIFY(window);
        QTRY_COMPARE(Text(window, "UpdateText"), QStringLiteral("You have Tarnwell 3.1.0, the latest."));
        QVERIFY(!IsShown(window, "DownloadButton"));
        QVERIFY(QMetaObject::invokeMethod(Part(window, "CloseButton"), "clicked"));
        QVERIFY(shown.wait());
        QVERIFY(!shown.error());
    }

    void closingDuringTheCheckStopsIt()
    {
        m_server->on("GET", "/version.json", HttpTestResponse::stall());
        QNetworkAccessManager http;
        QList<QNetworkReply::NetworkError> ended;
        connect(&http, &QNetworkAccessManager::finished, this,
                [&ended](QNetworkReply *reply) { ended.append(reply->error()); });
        Started<bool> shown(Finished(UpdateWindowPresenter::ShowAsync(m_desk->host, &m_desk->main, Client(&http))));
        QQuickWindow *window = ShownUpdateWindow();
        QVERIFY(window);
        QVERIFY(m_server->waitForRequests(1));
        QCOMPARE(Text(window, "UpdateText"), StartText());
        window->close();
        QVERIFY(shown.wait());
        QVERIFY(!shown.error());
        // The request was abandoned at once, not left to its 30-second limit.
        QTRY_COMPARE(ended, QList<QNetworkReply::NetworkError>{QNetworkReply::OperationCanceledError});
        QTest::qWait(50);
        QVERIFY(!ShownUpdateWindow());
        QCOMPARE(m_desk->host.OpenWindows(), QList<QWindow *>{&m_desk->main});
    }

    void badUpdateAddressOpensNoWindow()
    {
        const QByteArray before = qgetenv("TARNWELL_UPDATE_URL");
        qputenv("TARNWELL_UPDATE_URL", "http://example.com/version.json");
        Started<bool> shown(Finished(UpdateWindowPresenter::ShowAsync(m_desk->host, &m_desk->main)));
        if (before.isNull())
            qunsetenv("TARNWELL_UPDATE_URL");
        else
            qputenv("TARNWELL_UPDATE_URL", before);
        QVERIFY(shown.wait());
        QVERIFY(shown.error());
        try {
            std::rethrow_exception(shown.error());
        } catch (const ArgumentException &error) {
            QCOMPARE(error.message(), QStringLiteral("TARNWELL_UPDATE_URL must be an https:// address, such as ")
                                          + QString::fromUtf8(Tarnwell::Config::UpdateFileUrl) + QLatin1Char('.'));
        }
        QVERIFY(!ShownUpdateWindow());
    }
};

TARNWELL_GUI_TEST_MAIN(UpdateWindowTest)
#include "UpdateWindowTest.moc"
