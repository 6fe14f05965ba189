#include "app/startup/App.h"
#include "app/startup/Program.h"
#include "shell/application/DesktopApplication.h"
#include "support/TempDataFolder.h"
#include "support/TestMain.h"
#include "support/app/ShownParts.h"
#include "support/tds/TdsTestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using Tarnwell::Desktop::Application::DesktopApplication;
using Tarnwell::Fanwick::Desktop::App;
using Tarnwell::Fanwick::Desktop::Program;
using Tarnwell::Testing::TdsBatchContext;
using Tarnwell::Testing::TdsColumn;
using Tarnwell::Testing::TdsResponse;
using Tarnwell::Testing::TdsTestServer;
using Tarnwell::Testing::TempDataFolder;

namespace {

// Generous: the test runs under the sanitizers on a machine that builds at the same time.
constexpr int Patience = 20000;

const QString Login = QStringLiteral("app");
const QString Password = QStringLiteral("Right-Pa55");
const QString ListName = QStringLiteral("Every shop");
// Listed in name order; the last one has no Orders table, so its script fails at line 2.
const QStringList Databases{QStringLiteral("Depot"), QStringLiteral("Shop"), QStringLiteral("Warehouse")};
const QString FailingDatabase = QStringLiteral("Warehouse");
const QString MissingTable = QStringLiteral("Invalid object name 'dbo.Orders'.");
const QByteArray Script = "SELECT id, name FROM dbo.Customers;\nSELECT total FROM dbo.Orders;";

// Every message of warning level and above that the program writes while the test runs:
// a QML error, a binding loop or a failed lookup is a fault even when the screen looks right.
QMutex g_problemsLock;
QStringList g_problems;
QtMessageHandler g_previousHandler = nullptr;

// The offscreen platform's own note when a window has a minimum or maximum size: the
// desktop platforms take the hints; it is the test's platform, not the program, that lacks them.
bool IsPlatformNote(const QString &message)
{
    return message == QLatin1String("This plugin does not support propagateSizeHints()");
}

void KeepProblems(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if ((type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) && !IsPlatformNote(message)) {
        QMutexLocker lock(&g_problemsLock);
        g_problems.append(message);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

QStringList TakeProblems()
{
    QMutexLocker lock(&g_problemsLock);
    return std::exchange(g_problems, {});
}

// Items a view makes from a model, and pop-ups, are in the visual tree only.
using Tarnwell::Testing::App::FindAllShown;
using Tarnwell::Testing::App::FindShown;

QQuickItem *Part(QQuickWindow *window, const QString &name, QQuickItem *within = nullptr)
{
    if (!window)
        return nullptr;
    return FindShown(within ? within : window->contentItem(), name);
}

// Whether the item and every item it sits in are shown.
bool Seen(QQuickItem *item)
{
    return item && item->isVisible() && item->window() && item->window()->isVisible();
}

// One frame drawn after everything asked for so far: layouts are polished before a frame
// is drawn, so geometry read after it is what the user sees.
bool NextFrame(QQuickWindow *window)
{
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->update();
    return swapped.wait(Patience);
}

// The window is exposed, active (keys and shortcuts go to the focus window) and drew two
// frames in a row at the same size: a dialog whose height follows its content, or a main
// window that the platform resized, has settled.
bool Settle(QQuickWindow *window)
{
    if (!window || !QTest::qWaitForWindowExposed(window, Patience))
        return false;
    window->requestActivate();
    if (!QTest::qWaitForWindowActive(window, Patience))
        return false;
    QRect last;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < Patience) {
        if (!NextFrame(window))
            return false;
        const QRect now = window->geometry();
        if (now == last && window->contentItem()->size() == QSizeF(now.size()))
            return true;
        last = now;
    }
    return false;
}

// The item is shown, enabled and has not moved between two frames.
bool Steady(QQuickItem *item)
{
    QQuickWindow *window = item ? item->window() : nullptr;
    if (!window)
        return false;
    QRectF last;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < Patience) {
        if (!NextFrame(window))
            return false;
        if (Seen(item) && item->isEnabled() && item->width() > 0 && item->height() > 0) {
            const QRectF now = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            if (now == last && window->contentItem()->boundingRect().contains(now.center()))
                return true;
            last = now;
        }
    }
    return false;
}

// A left click in the middle of the item once it holds still, as a person does it.
[[nodiscard]] bool Click(QQuickItem *item)
{
    if (!Steady(item)) {
        qWarning().noquote() << "Not clickable:" << (item ? item->objectName() : QStringLiteral("<none>"));
        return false;
    }
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre.toPoint());
    return true;
}

// Types ASCII text key by key into the window's focused item.
void Type(QWindow *window, const QString &text)
{
    for (const char key : text.toLatin1())
        QTest::keyClick(window, key);
}

// Clicks the field and types into it: the text goes where a person's typing goes.
[[nodiscard]] bool TypeInto(QQuickItem *field, const QString &text)
{
    if (!Click(field))
        return false;
    if (!QTest::qWaitFor([field] { return field->hasActiveFocus(); }, Patience))
        return false;
    Type(field->window(), text);
    return field->property("text").toString().endsWith(text);
}

// The visible top-level window other than `except` that shows a part of that name.
QQuickWindow *ShownWindow(const QString &part, QWindow *except)
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (quick && quick != except && quick->isVisible() && FindShown(quick->contentItem(), part))
            return quick;
    }
    return nullptr;
}

QQuickWindow *WaitForWindow(const QString &part, QWindow *except)
{
    QQuickWindow *found = nullptr;
    if (!QTest::qWaitFor([&] { return (found = ShownWindow(part, except)) != nullptr; }, Patience))
        return nullptr;
    return Settle(found) ? found : nullptr;
}

// The rows a list view has made, in row order.
QQuickItem *Row(QQuickItem *view, int index)
{
    QQuickItem *row = nullptr;
    if (view)
        QMetaObject::invokeMethod(view, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, index));
    return row;
}

int Count(QQuickItem *view)
{
    return view ? view->property("count").toInt() : -1;
}

QString TextOf(QQuickItem *item)
{
    return item ? item->property("text").toString() : QString();
}

// The file picker the toolkit draws inside the window (there is no system picker
// offscreen), open and done with its opening transition.
QQuickItem *DrawnPicker(QQuickWindow *window)
{
    for (QObject *object : window->findChildren<QObject *>()) {
        if (object->inherits("QQuickFileDialogImpl") && object->property("opened").toBool())
            return object->property("contentItem").value<QQuickItem *>();
    }
    return nullptr;
}

// Chooses a file in the drawn picker as a person who knows the path does: Ctrl+L opens
// the picker's path field, the path replaces what it shows, Enter takes it.
[[nodiscard]] bool ChooseInPicker(QQuickWindow *window, const QString &path)
{
    if (!QTest::qWaitFor([window] { return DrawnPicker(window) != nullptr; }, Patience))
        return false;
    QQuickItem *pickerItem = DrawnPicker(window);
    if (!Steady(pickerItem))
        return false;
    QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
    QQuickItem *pathField = nullptr;
    const auto pathFieldShown = [&] {
        QQuickItem *focused = window->activeFocusItem();
        if (focused && focused->inherits("QQuickTextField") && focused->isVisible())
            pathField = focused;
        return pathField != nullptr;
    };
    if (!QTest::qWaitFor(pathFieldShown, Patience))
        return false;
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    Type(window, path);
    if (TextOf(pathField) != path)
        return false;
    QTest::keyClick(window, Qt::Key_Return);
    return QTest::qWaitFor([window] { return DrawnPicker(window) == nullptr; }, Patience);
}

}

// The program as a person uses it, composed by its own start-up function over a fresh data
// folder: a new list, three databases found on a server, a script, a run whose outcome
// differs per database, the list saved as a project, removed and opened again. The
// databases are on the loopback TDS server; every step is a click or a key press on what
// the window shows.
class ProgramEndToEndTest : public QObject
{
    Q_OBJECT

private:
    TdsTestServer m_server;
    std::unique_ptr<TempDataFolder> m_data;
    QTemporaryDir m_files;
    std::unique_ptr<App> m_app;
    QPointer<QQuickWindow> m_window;

    QString Server() const { return QStringLiteral("127.0.0.1,%1").arg(m_server.port()); }

    QQuickItem *MainPart(const QString &name) const { return Part(m_window, name); }

    // The row of a pane whose name reads `name`.
    QQuickItem *PaneRow(const QString &pane, const QString &name) const
    {
        QQuickItem *view = MainPart(pane);
        for (int index = 0; index < Count(view); ++index) {
            QQuickItem *row = Row(view, index);
            if (row && TextOf(Part(m_window, QStringLiteral("ItemName"), row)) == name)
                return row;
        }
        return nullptr;
    }

    QStringList PaneNames(const QString &pane) const
    {
        QStringList names;
        QQuickItem *view = MainPart(pane);
        for (int index = 0; index < Count(view); ++index)
            names.append(TextOf(Part(m_window, QStringLiteral("ItemName"), Row(view, index))));
        return names;
    }

    // The run pane's outcome row of a database.
    QQuickItem *OutcomeRow(const QString &database) const
    {
        QQuickItem *view = MainPart(QStringLiteral("Databases"));
        for (int index = 0; index < Count(view); ++index) {
            QQuickItem *row = Row(view, index);
            if (row && TextOf(Part(m_window, QStringLiteral("DatabaseName"), row)) == database)
                return row;
        }
        return nullptr;
    }

    QString StatusMessage() const
    {
        QQuickItem *bar = MainPart(QStringLiteral("StatusBar"));
        return bar ? TextOf(Part(m_window, QStringLiteral("MessageText"), bar)) : QString();
    }

    // Opens a menu of the drawn menu bar and clicks one of its items.
    void ChooseMenu(const QString &menu, const QString &item)
    {
        QVERIFY(Click(MainPart(QStringLiteral("MenuBarItem_") + menu)));
        QQuickItem *entry = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return Seen(entry = MainPart(QStringLiteral("MenuItem_") + item)); }, Patience));
        QVERIFY(Click(entry));
    }

private slots:
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(&KeepProblems);
        // As the program's entry does before it composes.
        Program::Configure(*qGuiApp);

        m_server.addLogin(Login, Password);
        // The listing signs in to master; the catalogue leaves it out.
        m_server.setDatabases(Databases + QStringList{QStringLiteral("master")});
        m_server.addBatchHandler([](const TdsBatchContext &batch) -> std::optional<TdsResponse> {
            if (!batch.text.contains(QStringLiteral("dbo.Customers")))
                return std::nullopt;
            TdsResponse response;
            response.rows({{TdsColumn::integer(QStringLiteral("id")), TdsColumn::nVarChar(QStringLiteral("name"), 50)},
                           {{1, QStringLiteral("Ada")}, {2, QStringLiteral("Grace")}}});
            if (batch.database.compare(FailingDatabase, Qt::CaseInsensitive) == 0)
                return response.error(208, MissingTable, 16, 2);
            return response.rows({{TdsColumn::integer(QStringLiteral("total"))}, {{42}}});
        });
        m_server.start();

        QVERIFY(m_files.isValid());
        QFile script(m_files.filePath(QStringLiteral("deploy.sql")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        QCOMPARE(script.write(Script), Script.size());
    }

    void init()
    {
        TakeProblems();
        m_data = std::make_unique<TempDataFolder>();
        QVERIFY(m_data->isValid());
        m_app = App::Compose(m_data->appDataFolder());
        QVERIFY(m_app);
        m_window = &m_app->MainWindow();
        QVERIFY(Settle(m_window));
        QCOMPARE(m_window->size(), QSize(1280, 800));
    }

    void cleanup()
    {
        if (m_window)
            m_window->close();
        m_app.reset();
        m_data.reset();
        // The software scene graph frees a closed window's textures at the next frame it
        // draws; one last frame leaves none behind for the leak checker.
        QQuickWindow last;
        last.setGeometry(0, 0, 20, 20);
        last.show();
        QVERIFY(QTest::qWaitForWindowExposed(&last));
        last.close();
        const QStringList problems = TakeProblems();
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("The program warned:\n") + problems.join(u'\n')));
    }

    void aListRunsItsScriptOnThreeDatabasesAndComesBackFromItsProjectFile()
    {
        // A first start: only the start block, and nothing to run yet.
        QVERIFY(Seen(MainPart(QStringLiteral("StartBlock"))));
        QVERIFY(Seen(MainPart(QStringLiteral("PickListText"))));

        // New list: the name dialog, the name typed, Enter.
        QVERIFY(Click(MainPart(QStringLiteral("StartNewListButton"))));
        QQuickWindow *nameWindow = WaitForWindow(QStringLiteral("NameBox"), m_window);
        QVERIFY(nameWindow);
        QCOMPARE(nameWindow->title(), QStringLiteral("New list"));
        QVERIFY(TypeInto(Part(nameWindow, QStringLiteral("NameBox")), ListName));
        QPointer<QQuickWindow> closingName(nameWindow);
        QTest::keyClick(nameWindow, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!closingName || !closingName->isVisible(), Patience);

        // The new list is selected and the add-databases window opens at once.
        QQuickWindow *pick = WaitForWindow(QStringLiteral("ChoiceList"), m_window);
        QVERIFY(pick);
        QCOMPARE(pick->title(), QStringLiteral("Add databases to ") + ListName);
        QVERIFY(Click(Part(pick, QStringLiteral("ServerChoice"))));
        QVERIFY(Settle(pick));
        QVERIFY(TypeInto(Part(pick, QStringLiteral("ServerBox")), Server()));
        QVERIFY(Click(Part(pick, QStringLiteral("SqlLoginChoice"))));
        QVERIFY(Settle(pick));
        QVERIFY(TypeInto(Part(pick, QStringLiteral("LoginBox")), Login));
        QVERIFY(TypeInto(Part(pick, QStringLiteral("PasswordBox")), Password));
        // The test server's certificate is its own.
        QVERIFY(Click(Part(pick, QStringLiteral("TrustBox"))));
        QVERIFY(Click(Part(pick, QStringLiteral("ListButton"))));

        QQuickItem *choices = Part(pick, QStringLiteral("ChoiceList"));
        QVERIFY2(QTest::qWaitFor([&] { return Count(choices) == 3; }, Patience),
                 qPrintable(TextOf(Part(pick, QStringLiteral("StatusText"))) + u'|' +
                            TextOf(Part(pick, QStringLiteral("ErrorText")))));
        QVERIFY(Settle(pick));
        for (int index = 0; index < 3; ++index) {
            QQuickItem *choice = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((choice = Row(choices, index)) != nullptr, Patience);
            QVERIFY2(TextOf(choice).startsWith(Databases.at(index)), qPrintable(TextOf(choice)));
            QVERIFY(Click(choice));
            QTRY_VERIFY_WITH_TIMEOUT(choice->property("checked").toBool(), Patience);
        }
        QPointer<QQuickWindow> closingPick(pick);
        QVERIFY(Click(Part(pick, QStringLiteral("AddButton"))));
        QTRY_VERIFY_WITH_TIMEOUT(!closingPick || !closingPick->isVisible(), Patience);

        // The list and its three databases in the panes, and its run pane beside them.
        QVERIFY(Settle(m_window));
        QTRY_COMPARE_WITH_TIMEOUT(PaneNames(QStringLiteral("DatabasesBox")), Databases, Patience);
        QCOMPARE(PaneNames(QStringLiteral("ListsBox")), QStringList{ListName});
        QCOMPARE(StatusMessage(), QStringLiteral("Added 3 databases to ") + ListName + QStringLiteral("."));
        QVERIFY(Seen(MainPart(QStringLiteral("RunHost"))));
        QCOMPARE(TextOf(MainPart(QStringLiteral("ListTitle"))), ListName);

        // The script, chosen in the picker.
        const QString scriptPath = m_files.filePath(QStringLiteral("deploy.sql"));
        QVERIFY(Click(MainPart(QStringLiteral("OpenScriptButton"))));
        QVERIFY(ChooseInPicker(m_window, scriptPath));
        QTRY_COMPARE_WITH_TIMEOUT(TextOf(MainPart(QStringLiteral("ScriptName"))), QStringLiteral("deploy.sql"),
                                  Patience);
        QTRY_COMPARE_WITH_TIMEOUT(Count(MainPart(QStringLiteral("ScriptLines"))), 2, Patience);

        // Run: two databases succeed, the third fails at line 2.
        QVERIFY(Click(MainPart(QStringLiteral("RunButton"))));
        QTRY_COMPARE_WITH_TIMEOUT(Count(MainPart(QStringLiteral("Databases"))), 3, Patience);
        QTRY_VERIFY_WITH_TIMEOUT(MainPart(QStringLiteral("RunButton"))->isEnabled(), Patience);
        QVERIFY(Settle(m_window));
        for (const QString &database : Databases) {
            QQuickItem *row = OutcomeRow(database);
            QVERIFY2(row, qPrintable(database));
            const QString expected = database == FailingDatabase ? QStringLiteral("failed") : QStringLiteral("succeeded");
            QCOMPARE(TextOf(Part(m_window, QStringLiteral("StateTag"), row)), expected);
        }

        // The failed database: its error, with the line it failed at.
        QVERIFY(Click(OutcomeRow(FailingDatabase)));
        QTRY_COMPARE_WITH_TIMEOUT(TextOf(MainPart(QStringLiteral("DetailName"))), FailingDatabase, Patience);
        QQuickItem *messages = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(Seen(messages = MainPart(QStringLiteral("Messages"))), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(Row(messages, 0) != nullptr, Patience);
        QString errorText;
        QString errorLine;
        for (int index = 0; index < Count(messages); ++index) {
            QQuickItem *message = Row(messages, index);
            const QString text = TextOf(Part(m_window, QStringLiteral("MessageText"), message));
            if (text.contains(MissingTable)) {
                errorText = text;
                errorLine = TextOf(Part(m_window, QStringLiteral("LineLink"), message));
            }
        }
        QVERIFY2(!errorText.isEmpty(), "The failed database does not show its error");
        QCOMPARE(errorLine, QStringLiteral("Line 2"));

        // A database that succeeded opens on its result sets; the grid shows the cells.
        QVERIFY(Click(OutcomeRow(Databases.first())));
        QTRY_COMPARE_WITH_TIMEOUT(TextOf(MainPart(QStringLiteral("DetailName"))), Databases.first(), Patience);
        QQuickItem *grid = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(Seen(grid = MainPart(QStringLiteral("ResultGrid"))), Patience);
        QStringList cells;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                cells.clear();
                // Each line of the grid is one drawn item that keeps its cells' texts.
                for (QQuickItem *line : FindAllShown(grid, QStringLiteral("CellLine")))
                    cells.append(line->property("texts").toStringList());
                return cells.contains(QStringLiteral("Ada")) && cells.contains(QStringLiteral("42"));
            }(),
            Patience);
        QVERIFY2(cells.contains(QStringLiteral("Grace")), qPrintable(cells.join(u',')));
        QVERIFY2(cells.contains(QStringLiteral("name")), qPrintable(cells.join(u',')));

        // Save as project, from the File menu.
        const QString projectPath = m_files.filePath(QStringLiteral("every-shop.fanwick.json"));
        ChooseMenu(QStringLiteral("File"), QStringLiteral("Save as project..."));
        QVERIFY(ChooseInPicker(m_window, projectPath));
        QTRY_COMPARE_WITH_TIMEOUT(StatusMessage(), QStringLiteral("Saved the list to ") + projectPath + QStringLiteral("."),
                                  Patience);
        QVERIFY(QFile::exists(projectPath));

        // Remove the list (Delete in the lists box, then Yes): the program is back to its start.
        QVERIFY(Click(PaneRow(QStringLiteral("ListsBox"), ListName)));
        QTRY_VERIFY_WITH_TIMEOUT(MainPart(QStringLiteral("ListsBox"))->hasActiveFocus(), Patience);
        QTest::keyClick(m_window, Qt::Key_Delete);
        QQuickWindow *confirm = WaitForWindow(QStringLiteral("YesButton"), m_window);
        QVERIFY(confirm);
        QCOMPARE(TextOf(Part(confirm, QStringLiteral("QuestionText"))),
                 QStringLiteral("Remove ") + ListName + QStringLiteral("?"));
        QVERIFY(Click(Part(confirm, QStringLiteral("YesButton"))));
        QTRY_VERIFY_WITH_TIMEOUT(Seen(MainPart(QStringLiteral("StartBlock"))), Patience);

        // Open the project (Ctrl+O): the same list, its databases and its script are back.
        QVERIFY(Settle(m_window));
        QTest::keyClick(m_window, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(ChooseInPicker(m_window, projectPath));
        QTRY_COMPARE_WITH_TIMEOUT(PaneNames(QStringLiteral("ListsBox")), QStringList{ListName}, Patience);
        QTRY_COMPARE_WITH_TIMEOUT(PaneNames(QStringLiteral("DatabasesBox")), Databases, Patience);
        QQuickItem *listRow = PaneRow(QStringLiteral("ListsBox"), ListName);
        QCOMPARE(TextOf(Part(m_window, QStringLiteral("ItemDescription"), listRow)), QStringLiteral("3 databases"));
        QTRY_COMPARE_WITH_TIMEOUT(TextOf(MainPart(QStringLiteral("ListTitle"))), ListName, Patience);
        QTRY_COMPARE_WITH_TIMEOUT(TextOf(MainPart(QStringLiteral("ScriptName"))), QStringLiteral("deploy.sql"),
                                  Patience);
    }
};

TARNWELL_TEST_MAIN_IMPL(DesktopApplication, ProgramEndToEndTest)
#include "ProgramEndToEndTest.moc"
