#include "ContrastProbe.h"
#include "MainWindowFixture.h"

#include "support/TestMain.h"
#include "shell/views/QmlTestSupport.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QSGRendererInterface>

Q_IMPORT_QML_PLUGIN(Tarnwell_Fanwick_DesktopPlugin)

using namespace Tarnwell::Testing::MainWindow;
using Tarnwell::Core::SecretText;
using Tarnwell::Sql::SqlSignIn;
using Tarnwell::Sql::SqlTarget;
using Tarnwell::Testing::TdsResponse;
using Tarnwell::Testing::TdsTestServer;

namespace {

SqlTarget Target(const QString &server, const QString &database, SqlSignIn signIn = SqlSignIn::Windows,
                 std::optional<QString> user = std::nullopt)
{
    return SqlTarget(server, database, signIn, true, std::move(user));
}

SavedList List(const QString &name, QList<SqlTarget> targets = {})
{
    return SavedList(name).WithDatabases(
        Tarnwell::Fanwick::SharedList<SqlTarget>(std::vector<SqlTarget>(targets.cbegin(), targets.cend())));
}

int CountRows(QQuickItem *view)
{
    int rows = 0;
    const auto children = view->property("contentItem").value<QQuickItem *>()->childItems();
    for (QQuickItem *child : children)
        rows += child->isVisible() && child->objectName().isEmpty() && child->property("describeInToolTip").isValid();
    return rows;
}

}

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void cleanupTestCase() { Tarnwell::Testing::RenderOneLastFrame(); }

    void themes_data() { Tarnwell::Testing::App::ThemeRows(); }

    void withoutListsOnlyTheStartBlockShows_data() { themes_data(); }
    void withoutListsOnlyTheStartBlockShows()
    {
        QFETCH(bool, dark);
        Desktop desktop;
        QQuickWindow *window = desktop.Open(dark);
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Tarnwell SQL Fanwick"));
        QCOMPARE(window->width(), 1280);
        QCOMPARE(window->height(), 800);
        QCOMPARE(window->minimumWidth(), 1040);
        QCOMPARE(window->minimumHeight(), 480);
        QVERIFY(Shows(window, QStringLiteral("StartBlock")));
        QVERIFY(Shows(window, QStringLiteral("StartNewListButton")));
        QVERIFY(!Shows(window, QStringLiteral("ListsHeading")));
        QVERIFY(!Shows(window, QStringLiteral("ListsArea")));
        QVERIFY(!Shows(window, QStringLiteral("DatabasesHeading")));
        QVERIFY(!Shows(window, QStringLiteral("ListsError")));
        QVERIFY(!Shows(window, QStringLiteral("AccountError")));
        QVERIFY(Shows(window, QStringLiteral("PickListText")));
        QCOMPARE(Text(window, QStringLiteral("PickListText")), QStringLiteral("Pick a list to open its script and run it."));
        QVERIFY(!Shows(window, QStringLiteral("AssistantDock")));
    }

    void aListShowsItsDatabasesOrTheEmptyBlock()
    {
        Desktop desktop;
        desktop.lists.Save(List(QStringLiteral("Empty one")));
        desktop.lists.Save(List(QStringLiteral("Shops"), {Target(QStringLiteral("sql01"), QStringLiteral("Shop1")),
                                                          Target(QStringLiteral("sql01"), QStringLiteral("Shop2"))}));
        QQuickWindow *window = desktop.Open();
        QVERIFY(window);
        QVERIFY(Shows(window, QStringLiteral("ListsHeading")));
        QVERIFY(!Shows(window, QStringLiteral("StartBlock")));
        QVERIFY(!Shows(window, QStringLiteral("DatabasesHeading")));
        QVERIFY(Shows(window, QStringLiteral("PickListText")));
        // With nothing selected the databases rows are hidden; the lists still start right
        // under their heading instead of drifting to the middle of the pane.
        QQuickItem *heading = Part(window, QStringLiteral("ListsHeading"));
        QQuickItem *box = Part(window, QStringLiteral("ListsBox"));
        const qreal headingBottom = heading->mapToScene(QPointF(0, heading->height())).y();
        QVERIFY2(box->mapToScene(QPointF(0, 0)).y() - headingBottom < 20,
                 qPrintable(QStringLiteral("the lists start %1 below their heading").arg(box->mapToScene(QPointF(0, 0)).y() - headingBottom)));

        ClickRow(window, QStringLiteral("ListsBox"), 0);
        QVERIFY(desktop.viewModel->Selected());
        QCOMPARE(desktop.viewModel->Selected()->Name(), QStringLiteral("Empty one"));
        QVERIFY(Shows(window, QStringLiteral("DatabasesHeading")));
        QVERIFY(Shows(window, QStringLiteral("NoDatabasesBlock")));
        QVERIFY(!Shows(window, QStringLiteral("DatabasesBox")));
        QVERIFY(!Shows(window, QStringLiteral("PickListText")));

        // The keyboard moves the selection too.
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(desktop.viewModel->Selected()->Name(), QStringLiteral("Shops"));
        QVERIFY(!Shows(window, QStringLiteral("NoDatabasesBlock")));
        QVERIFY(Shows(window, QStringLiteral("DatabasesBox")));
        QTRY_VERIFY(Row(window, QStringLiteral("DatabasesBox"), 1));
        QQuickItem *second = Row(window, QStringLiteral("DatabasesBox"), 1);
        QCOMPARE(second->property("name").toString(), QStringLiteral("Shop2"));
        QCOMPARE(second->property("description").toString(), desktop.viewModel->Databases().at(1)->Description());
        // The run area follows the selection to the other list's run pane.
        QTRY_COMPARE(Text(window, QStringLiteral("ListTitle")), QStringLiteral("Shops"));
        QVERIFY2(desktop.qmlWarnings.isEmpty(), qPrintable(desktop.qmlWarnings.join(u'\n')));
    }

    // With the assistant docked at the smallest window size the run pane keeps its width
    // and the run area scrolls sideways to reach the rest.
    void aNarrowRunAreaScrollsSideways()
    {
        Desktop desktop;
        desktop.lists.Save(List(QStringLiteral("Shops"), {Target(QStringLiteral("sql01"), QStringLiteral("Shop1"))}));
        QQuickWindow *window = desktop.Open();
        QVERIFY(window);
        window->resize(window->minimumWidth(), window->minimumHeight());
        ClickRow(window, QStringLiteral("ListsBox"), 0);
        QQuickItem *scroll = Part(window, QStringLiteral("RunScroll"));
        QQuickItem *host = Part(window, QStringLiteral("RunHost"));
        QVERIFY(scroll && host);
        // Without the assistant the smallest window holds the whole pane: the lists take
        // 300 across, their margins included, and the run area the rest.
        QTRY_COMPARE(Part(window, QStringLiteral("RunArea"))->mapToScene(QPointF(0, 0)).x(), 300.0 + 12);
        QVERIFY(scroll->width() >= 700);
        QCOMPARE(host->width(), scroll->width());

        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(Shows(window, QStringLiteral("AssistantArea")));
        QTRY_VERIFY(scroll->width() < 700);
        QCOMPARE(host->width(), 700.0);
        QCOMPARE(scroll->property("contentWidth").toDouble(), 700.0);
        QVERIFY(host->height() > 0 && host->height() < scroll->height());

        // Hiding the assistant of a window at its first size gives the pane the whole area.
        window->resize(1280, 800);
        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(scroll->width() >= 700);
        QCOMPARE(host->width(), scroll->width());
        QCOMPARE(host->height(), scroll->height());
    }

    void deleteRemovesTheSelectedDatabaseWithoutAQuestion()
    {
        Desktop desktop;
        QQuickWindow *window = desktop.OpenOnList(List(QStringLiteral("Shops"), {Target(QStringLiteral("sql01"), QStringLiteral("Shop1")),
                                                                                 Target(QStringLiteral("sql01"), QStringLiteral("Shop2"))}));
        QVERIFY(window);
        ClickRow(window, QStringLiteral("DatabasesBox"), 0);
        QCOMPARE(desktop.viewModel->SelectedDatabase()->Name(), QStringLiteral("Shop1"));
        QTest::keyClick(window, Qt::Key_Delete);
        QTRY_COMPARE(desktop.lists.Lists().at(0).Databases().size(), std::size_t(1));
        QCOMPARE(desktop.lists.Lists().at(0).Databases()[0].Database(), QStringLiteral("Shop2"));
        // The refilled pane has nothing selected.
        QVERIFY(!desktop.viewModel->SelectedDatabase());
        QVERIFY(!Dialog(QStringLiteral("YesButton"), window));
    }

    void deleteInTheListsBoxAsksThenRemovesTheList()
    {
        Desktop desktop;
        QQuickWindow *window = desktop.OpenOnList(List(QStringLiteral("Shops")));
        QVERIFY(window);
        QTest::keyClick(window, Qt::Key_Delete);
        QQuickWindow *confirm = WaitForDialog(QStringLiteral("YesButton"), window);
        QVERIFY(confirm);
        QCOMPARE(Text(confirm, QStringLiteral("QuestionText")), QStringLiteral("Remove Shops?"));
        Click(confirm, QStringLiteral("YesButton"));
        QTRY_VERIFY(desktop.lists.Lists().isEmpty());
        QTRY_VERIFY(Shows(window, QStringLiteral("StartBlock")));
        QVERIFY(!desktop.viewModel->Selected());
        // The removed list's run pane goes without a binding reading a missing screen.
        QVERIFY(!Shows(window, QStringLiteral("RunScroll")));
        QVERIFY2(desktop.qmlWarnings.isEmpty(), qPrintable(desktop.qmlWarnings.join(u'\n')));
    }

    void f2AndTheMenuRenameTheList()
    {
        Desktop desktop;
        QQuickWindow *window = desktop.OpenOnList(List(QStringLiteral("Shops")));
        QVERIFY(window);
        QTest::keyClick(window, Qt::Key_F2);
        QQuickWindow *name = WaitForDialog(QStringLiteral("NameBox"), window);
        QVERIFY(name);
        QCOMPARE(Text(name, QStringLiteral("NameBox")), QStringLiteral("Shops"));
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        Type(name, QStringLiteral("Stores"));
        QTest::keyClick(name, Qt::Key_Return);
        QTRY_COMPARE(desktop.lists.Lists().at(0).Name(), QStringLiteral("Stores"));
        QTRY_COMPARE(Row(window, QStringLiteral("ListsBox"), 0)->property("name").toString(), QStringLiteral("Stores"));

        // The same through the drawn menu: Run, then Rename list...
        Click(window, QStringLiteral("MenuBarItem_Run"));
        QTRY_VERIFY(Shows(window, QStringLiteral("MenuItem_Rename list...")));
        QCOMPARE(Part(window, QStringLiteral("MenuItem_Rename list..."))->findChild<QQuickItem *>(QStringLiteral("Gesture"))->property("text").toString(),
                 QStringLiteral("F2"));
        Click(window, QStringLiteral("MenuItem_Rename list..."));
        name = WaitForDialog(QStringLiteral("NameBox"), window);
        QVERIFY(name);
        QTest::keyClick(name, Qt::Key_Escape);
        QTRY_VERIFY(!Dialog(QStringLiteral("NameBox"), window));
        QCOMPARE(desktop.lists.Lists().at(0).Name(), QStringLiteral("Stores"));
    }

    void theToggleTheMenuAndTheGestureShowTheSameAssistant()
    {
        Desktop desktop;
        QQuickWindow *window = desktop.Open();
        QVERIFY(window);
        QQuickItem *toggle = Part(window, QStringLiteral("AssistantToggle"));
        QVERIFY(toggle);
        QVERIFY(!toggle->property("checked").toBool());

        Click(window, toggle);
        QVERIFY(desktop.viewModel->ShowAssistant());
        QTRY_VERIFY(Shows(window, QStringLiteral("AssistantDock")));
        QVERIFY(toggle->property("checked").toBool());

        QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(!desktop.viewModel->ShowAssistant());
        QTRY_VERIFY(!Shows(window, QStringLiteral("AssistantDock")));
        QVERIFY(!toggle->property("checked").toBool());

        Click(window, QStringLiteral("MenuBarItem_View"));
        QTRY_VERIFY(Shows(window, QStringLiteral("MenuItem_AI Assistant")));
        Click(window, QStringLiteral("MenuItem_AI Assistant"));
        QVERIFY(desktop.viewModel->ShowAssistant());
        QVERIFY(toggle->property("checked").toBool());
        QTRY_VERIFY(Shows(window, QStringLiteral("AssistantDock")));
    }

    void closingIsRefusedWhileARunIsBusy()
    {
        TdsTestServer server;
        server.addLogin(QStringLiteral("app"), QStringLiteral("Pa55"));
        server.setDatabases({QStringLiteral("Shop1"), QStringLiteral("master")});
        server.addBatch(QStringLiteral("SELECT 1"), TdsResponse().waitForAttention());
        server.start();
        const QString host = QStringLiteral("127.0.0.1,%1").arg(server.port());

        Desktop desktop;
        QTemporaryDir scripts;
        const QString script = scripts.filePath(QStringLiteral("slow.sql"));
        {
            QFile file(script);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("SELECT 1\n");
        }
        desktop.passwords.Set(host, QStringLiteral("app"), SecretText::fromQString(QStringLiteral("Pa55")), false);
        const SavedList shops =
            List(QStringLiteral("Shops"), {Target(host, QStringLiteral("Shop1"), SqlSignIn::SqlLogin, QStringLiteral("app"))})
                .WithScript(script);
        QQuickWindow *window = desktop.OpenOnList(shops);
        QVERIFY(window);
        QTRY_VERIFY(desktop.viewModel->CanRunCommand());
        QTest::keyClick(window, Qt::Key_F5);
        QTRY_VERIFY(desktop.viewModel->IsRunning());
        QTRY_VERIFY(server.batchTexts().join(u'\n').contains(QStringLiteral("SELECT 1")));
        QVERIFY(!Part(window, QStringLiteral("ListsBox"))->isEnabled());

        window->close();
        QVERIFY(window->isVisible());
        QCOMPARE(desktop.viewModel->MessageText(), QStringLiteral("Stop the run, or wait for it to finish, before closing."));
        QTRY_COMPARE(StatusMessage(window),
                     QStringLiteral("Stop the run, or wait for it to finish, before closing."));

        // Exit in the File menu goes the same way.
        Click(window, QStringLiteral("MenuBarItem_File"));
        QTRY_VERIFY(Shows(window, QStringLiteral("MenuItem_Exit")));
        Click(window, QStringLiteral("MenuItem_Exit"));
        QVERIFY(window->isVisible());

        QTest::keyClick(window, Qt::Key_F5, Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!desktop.viewModel->IsRunning(), 15000);
        window->close();
        QTRY_VERIFY(!window->isVisible());
    }

    void outsideTextIsShownAsItIs()
    {
        Desktop desktop;
        QQuickWindow *window = desktop.OpenOnList(List(QStringLiteral("<b>bold</b> <img src=\"http://127.0.0.1:9/x.png\">"),
                                                       {Target(QStringLiteral("<i>sql01</i>"), QStringLiteral("<u>Shop</u>"))}));
        QVERIFY(window);
        QTRY_VERIFY(Row(window, QStringLiteral("DatabasesBox"), 0));
        for (QQuickItem *row : {Row(window, QStringLiteral("ListsBox"), 0), Row(window, QStringLiteral("DatabasesBox"), 0)}) {
            for (const char *part : {"ItemName", "ItemDescription"}) {
                auto *text = row->findChild<QQuickItem *>(QLatin1StringView(part));
                QVERIFY(text);
                QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
            }
        }
        QCOMPARE(Row(window, QStringLiteral("DatabasesBox"), 0)->findChild<QQuickItem *>(QStringLiteral("ItemName"))->property("text").toString(),
                 QStringLiteral("<u>Shop</u>"));
    }

    void aFocusedBoxIsRingedWhereItIsInSight_data()
    {
        QTest::addColumn<QString>("box");
        QTest::newRow("lists") << QStringLiteral("ListsBox");
        QTest::newRow("databases") << QStringLiteral("DatabasesBox");
    }

    void aFocusedBoxIsRingedWhereItIsInSight()
    {
        QFETCH(QString, box);
        QList<SqlTarget> many;
        for (int i = 0; i < 40; ++i)
            many.append(Target(QStringLiteral("sql01"), QStringLiteral("Shop%1").arg(i)));
        Desktop desktop;
        for (int i = 1; i <= 15; ++i)
            desktop.lists.Save(List(QStringLiteral("List %1").arg(i, 2, 10, QChar(u'0'))));
        QQuickWindow *window = desktop.OpenOnList(List(QStringLiteral("All shops"), many));
        QVERIFY(window);
        QCOMPARE(desktop.viewModel->DatabaseCount(), 40);
        QQuickItem *view = Part(window, box);
        QVERIFY(view);

        // Scrolled half-way, so rows run on past both of its edges.
        const qreal content = view->property("contentHeight").toReal();
        QVERIFY2(content > view->height() * 1.5, qPrintable(QString::number(content)));
        view->setProperty("contentY", view->property("originY").toReal() + (content - view->height()) / 2);
        if (view->hasActiveFocus())
            view->setFocus(false);
        QCoreApplication::processEvents();
        QVERIFY(!view->hasActiveFocus());
        const Tarnwell::Testing::Contrast::Picture before(*window);
        view->forceActiveFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const Tarnwell::Testing::Contrast::Picture after(*window);

        // The ring shows on every side of what is in sight.
        const QRectF sight = view->mapRectToScene(view->boundingRect());
        const QList<QPointF> sides{{sight.center().x(), sight.top() + 1}, {sight.center().x(), sight.bottom() - 1},
                                   {sight.left() + 1, sight.center().y()}, {sight.right() - 1, sight.center().y()}};
        for (const QPointF &side : sides) {
            bool ringed = false;
            for (int dx = -2; dx <= 2; ++dx)
                for (int dy = -2; dy <= 2; ++dy)
                    ringed = ringed || before.At(side + QPointF(dx, dy)) != after.At(side + QPointF(dx, dy));
            QVERIFY2(ringed, qPrintable(QStringLiteral("no ring at %1,%2").arg(side.x()).arg(side.y())));
        }
    }

    void twoThousandDatabasesMakeOnlyTheRowsInSight()
    {
        QList<SqlTarget> many;
        for (int i = 0; i < 2000; ++i)
            many.append(Target(QStringLiteral("sql%1").arg(i % 7), QStringLiteral("Shop%1").arg(i, 4, 10, QChar(u'0'))));
        Desktop desktop;
        desktop.lists.Save(List(QStringLiteral("Small")));
        desktop.lists.Save(List(QStringLiteral("Every shop"), many));
        QQuickWindow *window = desktop.Open();
        QVERIFY(window);
        QTRY_VERIFY(Row(window, QStringLiteral("ListsBox"), 1));
        const int every = Row(window, QStringLiteral("ListsBox"), 0)->property("name").toString() == u"Every shop" ? 0 : 1;

        QElapsedTimer timer;
        timer.start();
        Click(window, Row(window, QStringLiteral("ListsBox"), every));
        QCOMPARE(desktop.viewModel->DatabaseCount(), 2000);
        QTRY_VERIFY(Row(window, QStringLiteral("DatabasesBox"), 0));
        const qint64 elapsed = timer.elapsed();
        const int rows = CountRows(Part(window, QStringLiteral("DatabasesBox")));
        QVERIFY2(rows > 5 && rows < 120, qPrintable(QString::number(rows)));
        // Generous for a sanitizer build; the benchmark gives the real figure.
        QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));
    }
};

TARNWELL_GUI_TEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
