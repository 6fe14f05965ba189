#include "PickFakes.h"

#include "app/views/pick/CentreKeeper.h"
#include "app/views/pick/PickDatabaseWindowPresenter.h"
#include "shell/views/WindowHost.h"
#include "support/QuickParts.h"
#include "support/AwaitTask.h"
#include "support/TestMain.h"
#include "support/app/HostedMain.h"
#include "support/app/ShownParts.h"
#include "shell/views/QmlTestSupport.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <cmath>
#include <limits>
#include <memory>

Q_IMPORT_QML_PLUGIN(Tarnwell_Fanwick_DesktopPlugin)

using namespace Tarnwell::Testing::Pick;
using namespace Tarnwell::Desktop::Views;
using namespace Tarnwell::Fanwick::Desktop::Views;
using namespace Tarnwell::Testing;

namespace {

// The add-databases window on screen, if there is one.
QQuickWindow *ShownDialog()
{
    return Tarnwell::Testing::App::WindowWith(QStringLiteral("ChoiceList"));
}

QQuickItem *Row(QQuickWindow *window, int index)
{
    QQuickItem *list = Part(window, "ChoiceList");
    QQuickItem *row = nullptr;
    if (list)
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
    return row;
}

}

class PickDatabaseWindowTest : public QObject, private PickFixture
{
    Q_OBJECT

private:
    std::optional<Tarnwell::Testing::App::HostedMain<>> m_desk;

    // Shows the dialog over the main window and waits until it is on screen and open:
    // through the presenter, or (bare) straight through the window host, so only the
    // window's own code can cancel.
    std::unique_ptr<Started<bool>> Show(Model &model, QQuickWindow *&window, bool bare = false)
    {
        auto show = [](WindowHost &host, Model &model, QWindow *owner, bool bare) -> QCoro::Task<bool> {
            if (bare)
                co_await host.ShowModalAsync(PickDatabaseWindowPresenter::CreateWindow(host.Engine(), model), owner);
            else
                co_await PickDatabaseWindowPresenter::ShowAsync(host, model, owner);
            co_return true;
        };
        auto shown = std::make_unique<Started<bool>>(show(m_desk->host, model, &m_desk->main, bare));
        window = nullptr;
        if (!QTest::qWaitFor([&] { return (window = ShownDialog()) != nullptr; }))
            return shown;
        if (!QTest::qWaitForWindowExposed(window))
            return shown;
        auto *keeper = window->findChild<CentreKeeper *>(QStringLiteral("CentreKeeper"));
        if (keeper)
            (void)QTest::qWaitFor([keeper] { return keeper->opened(); });
        return shown;
    }

private slots:
    void cleanupTestCase() { RenderOneLastFrame(); }

    void init()
    {
        SetUp();
        m_desk.emplace(1000, 900, QPoint(50, 50));
    }

    void cleanup()
    {
        m_desk.reset();
        TearDown();
    }

    // --- Keeping the middle

    void shiftsByHalfTheChange_data()
    {
        QTest::addColumn<double>("oldHeight");
        QTest::addColumn<double>("newHeight");
        QTest::addColumn<int>("shift");
        QTest::newRow("same") << 300.0 << 300.0 << 0;
        QTest::newRow("grows by 1") << 300.0 << 301.0 << 0;
        QTest::newRow("grows by 2") << 300.0 << 302.0 << 1;
        QTest::newRow("grows by 3") << 300.0 << 303.0 << 2;
        QTest::newRow("grows by 5") << 300.0 << 305.0 << 2;
        QTest::newRow("shrinks by 3") << 303.0 << 300.0 << -2;
        QTest::newRow("not a number") << 300.0 << std::nan("") << 0;
        QTest::newRow("beyond an int") << 0.0 << 1e12 << std::numeric_limits<int>::max();
        QTest::newRow("below an int") << 1e12 << 0.0 << std::numeric_limits<int>::min();
    }

    void shiftsByHalfTheChange()
    {
        QFETCH(double, oldHeight);
        QFETCH(double, newHeight);
        QFETCH(int, shift);
        QCOMPARE(CentreKeeper::Shift(oldHeight, newHeight), shift);
    }

    void neverGoesAboveTheWorkingArea()
    {
        QCOMPARE(CentreKeeper::NewTop(200, 30, 0), 170);
        QCOMPARE(CentreKeeper::NewTop(200, -30, 0), 230);
        QCOMPARE(CentreKeeper::NewTop(20, 30, 0), 0);
        QCOMPARE(CentreKeeper::NewTop(60, 30, 40), 40);
        QCOMPARE(CentreKeeper::NewTop(20, 30, std::nullopt), -10);
    }

    // --- The window

    void showsThePartsOfTheChosenSource()
    {
        const auto pick = Make();
        std::unique_ptr<QQuickWindow> window = PickDatabaseWindowPresenter::CreateWindow(m_desk->engine, *pick);
        QQuickWindow *w = window.get();
        QCOMPARE(w->title(), QStringLiteral("Add databases to Nightly"));
        QCOMPARE(Text(w, "TitleText"), QStringLiteral("Add databases to Nightly"));
        QCOMPARE(w->width(), 640);
        QCOMPARE(w->flags() & Qt::WindowType_Mask, Qt::Dialog);
        QCOMPARE(w->minimumHeight(), w->maximumHeight());

        QCOMPARE(Text(w, "AzureChoice"), QStringLiteral("Azure SQL"));
        QCOMPARE(Text(w, "ServerChoice"), QStringLiteral("SQL Server by name"));
        QVERIFY(Part(w, "AzureChoice")->property("checked").toBool());
        QVERIFY(Shows(w, "AzureNote"));
        QCOMPARE(Text(w, "AzureNote"), QStringLiteral("Lists the Azure SQL databases your Tarnwell account can see. Sign in first."));
        QVERIFY(!Shows(w, "ServerPart"));
        QVERIFY(!Shows(w, "DatabaseBox"));
        QVERIFY(!Shows(w, "TickAllButton"));
        QVERIFY(!Shows(w, "ErrorText"));
        QVERIFY(!Shows(w, "StatusText"));
        QVERIFY(!Shows(w, "BusyNote"));
        QCOMPARE(Text(w, "ListButton"), QStringLiteral("List databases"));
        QCOMPARE(Text(w, "AddButton"), QStringLiteral("Add databases"));
        QCOMPARE(Text(w, "CancelButton"), QStringLiteral("Cancel"));
        QVERIFY(Part(w, "AddButton")->isEnabled());

        // The server source, with Windows sign-in.
        pick->SetIsAzure(false);
        QVERIFY(!Part(w, "AzureChoice")->property("checked").toBool());
        QVERIFY(Part(w, "ServerChoice")->property("checked").toBool());
        QVERIFY(!Shows(w, "AzureNote"));
        QVERIFY(Shows(w, "ServerPart"));
        QVERIFY(Shows(w, "DatabaseBox"));
        QVERIFY(!Shows(w, "LoginPart"));
        QVERIFY(!Shows(w, "RememberBox"));
        QVERIFY(Shows(w, "TrustBox"));
        QVERIFY(Part(w, "WindowsChoice")->property("checked").toBool());
        QVERIFY(Part(w, "ServerBox")->property("placeholderText").toString().startsWith(QStringLiteral("Server, such as ")));
        QCOMPARE(Part(w, "DatabaseBox")->property("placeholderText").toString(), QStringLiteral("Or type a database's name"));
        QCOMPARE(Text(w, "TrustBox"), QStringLiteral("Trust the server's certificate"));

        // The login fields only for a SQL login.
        pick->SetUseSqlLogin(true);
        pick->SetUserName(QStringLiteral("sa"));
        pick->SetPasswordText(QStringLiteral("secret"));
        QVERIFY(Part(w, "SqlLoginChoice")->property("checked").toBool());
        QVERIFY(!Part(w, "WindowsChoice")->property("checked").toBool());
        QVERIFY(Shows(w, "LoginPart"));
        QVERIFY(Shows(w, "RememberBox"));
        QCOMPARE(Text(w, "RememberBox"), QStringLiteral("Remember the password in the system's secure store"));
        QCOMPARE(Text(w, "LoginBox"), QStringLiteral("sa"));
        QCOMPARE(Part(w, "LoginBox")->property("placeholderText").toString(), QStringLiteral("Login, such as sa"));
        QCOMPARE(Part(w, "PasswordBox")->property("placeholderText").toString(), QStringLiteral("Password"));
        QCOMPARE(Part(w, "PasswordBox")->property("echoMode").toInt(), 2);
        QCOMPARE(Part(w, "PasswordBox")->property("passwordCharacter").toString(), QStringLiteral("\u2022"));
        QCOMPARE(Part(w, "PasswordBox")->property("displayText").toString(), QString(6, QChar(0x2022)));
        Part(w, "RevealButton")->setProperty("checked", true);
        QCOMPARE(Part(w, "PasswordBox")->property("displayText").toString(), QStringLiteral("secret"));

        // Errors and statuses follow the view model; changes other than done keep it open.
        pick->SetUseSqlLogin(false);
        QVERIFY(!Shows(w, "LoginPart"));
        awaitTask(pick->ListCommandAsync());
        QVERIFY(Shows(w, "ErrorText"));
        QCOMPARE(Text(w, "ErrorText"), Text(Model::TypeServerText));
    }

    void ticksThroughTheList()
    {
        m_azure->m_databases = {Azure(QStringLiteral("a.database.windows.net"), QStringLiteral("Sales"), QStringLiteral("Prod"),
                                      QStringLiteral("rg"), QStringLiteral("S0")),
                                Azure(QStringLiteral("a.database.windows.net"), QStringLiteral("Stock"), {}, {}, {})};
        const auto pick = Make();
        QQuickWindow *window = nullptr;
        const auto shown = Show(*pick, window);
        QVERIFY(window);

        Click(window, "ListButton");
        QTRY_COMPARE(pick->Choices().Count(), 2);
        QTRY_VERIFY(Shows(window, "TickAllButton"));
        QVERIFY(Shows(window, "StatusText"));
        QCOMPARE(Text(window, "StatusText"), QStringLiteral("Found 2. Tick the ones to add."));
        QTRY_VERIFY(Row(window, 1));

        QCOMPARE(Row(window, 1)->property("text").toString(), QStringLiteral("Stock"));
        // The list grows to its rows in a later layout pass (the window grows with it): a
        // click before then would land outside the list.
        QQuickItem *list = Part(window, "ChoiceList");
        QTRY_VERIFY(Row(window, 1)->mapToItem(list, QPointF(0, Row(window, 1)->height())).y() <= list->height());
        // The box sits at the start of its row.
        QQuickItem *indicator = qvariant_cast<QQuickItem *>(Row(window, 1)->property("indicator"));
        QVERIFY(indicator);
        QVERIFY(indicator->x() < 20);
        Click(window, Row(window, 1));
        QVERIFY(pick->Choices().At(1)->IsTicked());
        QVERIFY(!pick->Choices().At(0)->IsTicked());
        Click(window, "TickAllButton");
        QVERIFY(pick->Choices().At(0)->IsTicked());
        QVERIFY(Row(window, 0)->property("checked").toBool());
        pick->Choices().At(1)->SetIsTicked(false);
        QVERIFY(!Row(window, 1)->property("checked").toBool());

        Click(window, "CancelButton");
        QVERIFY(shown->wait());
        QVERIFY(pick->Picked().empty());
    }

    void closesOnceTheDatabasesAreAdded()
    {
        const QString server = StartServer({QStringLiteral("Orders")});
        const auto pick = Make();
        UseLogin(*pick, server);
        pick->SetDatabaseName(QStringLiteral("Orders"));
        QQuickWindow *window = nullptr;
        const auto shown = Show(*pick, window);
        QVERIFY(window);
        QVERIFY(Shows(window, "DatabaseBox"));
        QCOMPARE(Text(window, "DatabaseBox"), QStringLiteral("Orders"));

        Click(window, "AddButton");
        QVERIFY(shown->wait());
        QVERIFY(pick->IsDone());
        QCOMPARE(pick->Picked().items(),
                 std::vector<SqlTarget>{SqlTarget(server, QStringLiteral("Orders"), SqlSignIn::SqlLogin, true,
                                                  QStringLiteral("app"))});
        QVERIFY(!ShownDialog());
    }

    void closingCancelsTheWork_data()
    {
        QTest::addColumn<bool>("listing");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<bool>("bare");
        QTest::newRow("listing, cancel button") << true << false << true;
        QTest::newRow("listing, escape") << true << true << true;
        QTest::newRow("test, cancel button") << false << false << true;
        QTest::newRow("test, escape, presenter") << false << true << false;
    }

    void closingCancelsTheWork()
    {
        QFETCH(bool, listing);
        QFETCH(bool, escape);
        QFETCH(bool, bare);
        const QString server = StartServer({QStringLiteral("Orders")});
        m_server->setConnectionFault(TdsConnectionFault::SilentOnLogin);
        const auto pick = Make();
        UseLogin(*pick, server);
        pick->SetDatabaseName(QStringLiteral("Orders"));
        QQuickWindow *window = nullptr;
        const auto shown = Show(*pick, window, bare);
        QVERIFY(window);

        Click(window, listing ? "ListButton" : "AddButton");
        QTRY_VERIFY(pick->IsBusy());
        QTRY_VERIFY(m_server->connectionCount() > 0);
        QVERIFY(Shows(window, "BusyNote"));
        QVERIFY(!Part(window, "AddButton")->isEnabled());
        QVERIFY(!Part(window, "ListButton")->isEnabled() || !listing);

        if (escape) {
            window->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(window));
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            Click(window, "CancelButton");
        }
        QVERIFY(shown->wait());
        QTRY_VERIFY(!pick->IsBusy());
        QTRY_VERIFY(pick->CanList() && pick->CanPick());
        QVERIFY(!pick->IsDone());
        QVERIFY(pick->Picked().empty());
        QVERIFY(m_dialogs->m_questions.empty());
    }

    void closingAnIdleDialogCancelsNothing()
    {
        const auto pick = Make();
        QQuickWindow *window = nullptr;
        const auto shown = Show(*pick, window);
        QVERIFY(window);
        window->close();
        QVERIFY(shown->wait());
        QVERIFY(!shown->error());
        QCOMPARE(pick->Error(), std::nullopt);
        QVERIFY(pick->CanList() && pick->CanPick());
    }

    void movesOnlyOnceOpened()
    {
        QWindow window;
        window.setGeometry(200, 300, 400, 200);
        CentreKeeper keeper;
        keeper.setWindow(&window);
        const QPoint start = window.framePosition();
        // Before it opens, size changes do not move it.
        window.resize(400, 300);
        QCOMPARE(window.framePosition(), start);
        QVERIFY(!keeper.opened());

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(keeper.opened());
        const QPoint shown = window.framePosition();
        // The platform reports each new size through its event queue.
        window.resize(400, 301);
        QTRY_COMPARE(window.height(), 301);
        QCOMPARE(window.framePosition(), shown);
        window.resize(400, 304);
        QTRY_COMPARE(window.framePosition(), shown - QPoint(0, 2));
        window.resize(400, 200);
        QTRY_COMPARE(window.framePosition(), shown + QPoint(0, 50));
    }

    void staysCentredWhileItGrows()
    {
        QList<SqlDatabaseInfo> many;
        for (int i = 0; i < 40; ++i)
            many.append(Azure(QStringLiteral("a.database.windows.net"), QStringLiteral("Db%1").arg(i), {}, {}, {}));
        m_azure->m_databases = many;
        const auto pick = Make();
        QQuickWindow *window = nullptr;
        const auto shown = Show(*pick, window);
        QVERIFY(window);
        const QRect area = window->screen()->availableGeometry();

        // Grows by half above and half below its old middle.
        window->setFramePosition(QPoint(area.left() + 40, area.top() + 200));
        QTRY_COMPARE(window->framePosition(), QPoint(area.left() + 40, area.top() + 200));
        const int azureHeight = window->height();
        pick->SetIsAzure(false);
        QTRY_VERIFY(window->height() > azureHeight);
        const int serverHeight = window->height();
        QCOMPARE(window->framePosition(),
                 QPoint(area.left() + 40, area.top() + 200 - CentreKeeper::Shift(azureHeight, serverHeight)));

        // Near the top it grows downwards only.
        window->setFramePosition(QPoint(area.left() + 40, area.top() + 5));
        QTRY_COMPARE(window->framePosition().y(), area.top() + 5);
        pick->SetUseSqlLogin(true);
        QTRY_VERIFY(window->height() > serverHeight);
        QCOMPARE(window->framePosition(), QPoint(area.left() + 40, area.top()));

        // A long list scrolls inside a window of at most 780.
        pick->SetIsAzure(true);
        awaitTask(pick->ListCommandAsync());
        pick->SetIsAzure(false);
        QTRY_COMPARE(window->height(), 780);
        QVERIFY(Part(window, "ChoiceList")->height() <= 400);

        window->close();
        QVERIFY(shown->wait());
    }
};

TARNWELL_GUI_TEST_MAIN(PickDatabaseWindowTest)
#include "PickDatabaseWindowTest.moc"
