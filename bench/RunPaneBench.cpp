// The run pane's figures, measured on the real QML pane (offscreen unless a display is
// given):
// - a result set of 100,000 rows x 20 columns: from making the database's grid to its
//   first frame drawn, the grid lines realised, and the frame times while scrolling
//   through it;
// - a 20,000-line script: from reading the file to the first frame of its lines, and the
//   lines realised;
// - the UI thread during a run on 32 databases of a loopback TDS server streaming 50,000
//   rows each, 32 at a time, with the pane shown: how late a 10 ms timer fires (worst and
//   99th percentile).
// Figures are printed; nothing is asserted.
#include <QtGlobal>

#if __has_include("support/tds/TdsTestServer.h")

#include "app/lists/ListStore.h"
#include "app/results/ResultDatabaseViewModel.h"
#include "app/run/RunFakes.h"
#include "app/run/RunViewModel.h"
#include "app/services/FanwickServices.h"
#include "assistant/AssistantSecrets.h"
#include "assistant/AssistantService.h"
#include "assistant/AssistantSettingsStore.h"
#include "shell/settings/SettingsStore.h"
#include "sql/SqlPasswords.h"
#include "support/AwaitTask.h"
#include "support/fakes/FakeAccount.h"
#include "support/fakes/FakeDialogs.h"
#include "support/app/ShownParts.h"
#include "support/fakes/MemorySecretStore.h"
#include "support/tds/TdsTestServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <ctime>
#include <numeric>
#include <cstdio>
#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(Tarnwell_DesktopPlugin)
Q_IMPORT_QML_PLUGIN(Tarnwell_Fanwick_DesktopPlugin)

using namespace Tarnwell;
using namespace Tarnwell::Fanwick;
using Tarnwell::Testing::FakeAccount;
using Tarnwell::Testing::FakeDialogs;
using Tarnwell::Testing::MemorySecretStore;
using Tarnwell::Testing::Run::FakeWindows;
using Fanwick::Desktop::Results::ResultDatabaseViewModel;
using Fanwick::Desktop::ViewModels::RunViewModel;
using Sql::SqlSignIn;
using Sql::SqlTarget;
using Testing::TdsColumn;
using Testing::TdsResponse;
using Testing::TdsResultSet;
using Testing::TdsRow;
using Testing::TdsTestServer;

namespace {

const char *const GridQml = R"(
import QtQuick
import QtQuick.Controls
import Tarnwell.Fanwick.Desktop
ApplicationWindow {
    width: 1200
    height: 800
    visible: true
    property alias grid: view.grid
    ResultGrid {
        id: view
        objectName: "Grid"
        anchors.fill: parent
    }
}
)";

const char *const PaneQml = R"(
import QtQuick
import QtQuick.Controls
import Tarnwell.Fanwick.Desktop
ApplicationWindow {
    id: window
    required property RunViewModel viewModel
    width: 1400
    height: 900
    visible: true
    RunView {
        anchors.fill: parent
        viewModel: window.viewModel
    }
}
)";

std::unique_ptr<QQuickWindow> Make(QQmlEngine &engine, const char *qml, const QVariantMap &properties = {})
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/RunPaneBench.qml")));
    if (!component.isReady())
        qFatal("%s", qPrintable(component.errorString()));
    std::unique_ptr<QObject> made(component.createWithInitialProperties(properties));
    if (!made)
        qFatal("%s", qPrintable(component.errorString()));
    auto window = std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow *>(made.release()));
    if (!QTest::qWaitForWindowExposed(window.get()))
        qFatal("the window was not shown");
    return window;
}

// Runs the event loop until the window has drawn a frame after this call.
void WaitForFrame(QQuickWindow &window)
{
    bool drawn = false;
    QMetaObject::Connection connection =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&drawn] { drawn = true; });
    window.update();
    if (!QTest::qWaitFor([&drawn] { return drawn; }, 30000))
        qFatal("no frame was drawn");
    QObject::disconnect(connection);
}

// Items a view makes from a model are in the visual tree only.
int Realised(QQuickItem *root, const char *name)
{
    int shown = root->objectName() == QLatin1StringView(name) && root->isVisible() ? 1 : 0;
    const auto children = root->childItems();
    for (QQuickItem *child : children)
        shown += Realised(child, name);
    return shown;
}

// CPU time of this thread, in ms: on a busy machine wall time also counts the waits for
// a core, so both are printed. The software scene graph draws on this thread.
double ThreadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * double(values.size() - 1));
    return values[at];
}

void GridFigures(QQmlEngine &engine)
{
    constexpr int Rows = 100000;
    constexpr int Columns = 20;
    std::vector<QString> names;
    for (int column = 0; column < Columns; ++column)
        names.push_back(QStringLiteral("Column %1").arg(column + 1));
    std::vector<RunRow> rows;
    rows.reserve(Rows);
    for (int row = 0; row < Rows; ++row) {
        RunRow cells;
        cells.reserve(Columns);
        for (int column = 0; column < Columns; ++column) {
            if ((row + column) % 17 == 0)
                cells.emplace_back(std::nullopt);
            else
                cells.emplace_back(QStringLiteral("r%1 c%2 value").arg(row).arg(column));
        }
        rows.push_back(std::move(cells));
    }
    const RunResultSet set(SharedList<QString>(std::move(names)), SharedList<RunRow>(std::move(rows)), Rows);
    const DatabaseRun run(SqlTarget(QStringLiteral("srv"), QStringLiteral("db"), SqlSignIn::Windows, false),
                          RunState::Succeeded, SharedList<RunMessage>(), SharedList<RunResultSet>{set}, 0, 1, 10,
                          std::nullopt, false);

    std::unique_ptr<QQuickWindow> window = Make(engine, GridQml);
    WaitForFrame(*window);
    QQuickItem *grid = Testing::App::FindShown(window->contentItem(), QStringLiteral("Grid"));

    QElapsedTimer timer;
    timer.start();
    const double cpuStart = ThreadCpuMs();
    ResultDatabaseViewModel database(run, [](std::int32_t) {});
    QObject *model = database.GridModel();
    const double modelled = double(timer.nsecsElapsed()) / 1e6;
    const double modelledCpu = ThreadCpuMs() - cpuStart;
    window->setProperty("grid", QVariant::fromValue<QObject *>(model));
    WaitForFrame(*window);
    const double opened = double(timer.nsecsElapsed()) / 1e6;
    const double openedCpu = ThreadCpuMs() - cpuStart;
    const int realisedAtOpen = Realised(grid, "GridLine");

    std::vector<double> frames;
    std::vector<double> frameCpu;
    int mostRealised = realisedAtOpen;
    const double step = grid->height() * 0.9;
    for (int i = 0; i < 300; ++i) {
        timer.restart();
        const double frameStart = ThreadCpuMs();
        grid->setProperty("contentY", grid->property("contentY").toDouble() + step);
        WaitForFrame(*window);
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
        frameCpu.push_back(ThreadCpuMs() - frameStart);
        mostRealised = std::max(mostRealised, Realised(grid, "GridLine"));
    }
    // A jump to the end, as dragging the scroll bar down does.
    timer.restart();
    QMetaObject::invokeMethod(grid, "positionViewAtEnd");
    WaitForFrame(*window);
    const double toEnd = double(timer.nsecsElapsed()) / 1e6;
    // With TARNWELL_SCREENSHOTS set, the end of the grid scrolled sideways is saved there.
    const QString folder = qEnvironmentVariable("TARNWELL_SCREENSHOTS");
    if (!folder.isEmpty()) {
        grid->setProperty("contentX", 1000.0);
        WaitForFrame(*window);
        window->grabWindow().save(folder + QStringLiteral("/grid-sideways.png"));
    }
    std::printf("Result grid, %d rows x %d columns: opened and drawn in %.1f ms (its view models made in %.1f ms); "
                "%d lines realised (%d at most while scrolling)\n",
                Rows, Columns, opened, modelled, realisedAtOpen, mostRealised);
    std::printf("  UI thread CPU time: opened and drawn %.1f ms, view models %.1f ms\n", openedCpu, modelledCpu);
    std::printf("  scrolling by 90%% of a page, 300 frames: mean %.1f ms, 99th percentile %.1f ms, worst %.1f ms "
                "(CPU mean %.1f ms); jump to the end %.1f ms\n",
                std::accumulate(frames.begin(), frames.end(), 0.0) / double(frames.size()), Percentile(frames, 0.99),
                *std::max_element(frames.begin(), frames.end()),
                std::accumulate(frameCpu.begin(), frameCpu.end(), 0.0) / double(frameCpu.size()), toEnd);
}

struct Services {
    QTemporaryDir dir;
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    Sql::SqlPasswords passwords{store};
    MemorySecretStore assistantStore;
    Assistant::AssistantService assistant{
        Assistant::AssistantSettingsStore(dir.filePath(QStringLiteral("assistant.json"))),
        Assistant::AssistantSecrets(assistantStore)};
    Tarnwell::Desktop::Settings::SettingsStore settings{dir.filePath(QStringLiteral("desktop.json"))};
    Fanwick::Desktop::Lists::ListStore lists{dir.filePath(QStringLiteral("fanwick-desktop.json"))};
    // Yes to any confirmation; an account whose credential request waits until the run
    // is stopped.
    FakeDialogs dialogs{/*unqueuedAnswer=*/true};
    FakeWindows windows;
    FakeAccount account{FakeAccount::Mode::WaitForStop};
    Fanwick::Desktop::Services::FanwickServices services{
        Fanwick::Desktop::Services::FanwickServices::SqlServices(passwords),
        account, assistant, settings, lists, dialogs, windows, passwords};
};

QString WriteFile(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text.toUtf8());
    return path;
}

void ScriptFigures(QQmlEngine &engine, Services &services)
{
    constexpr int Lines = 20000;
    QStringList lines;
    for (int line = 0; line < Lines; ++line) {
        switch (line % 5) {
        case 0: lines << QStringLiteral("-- step %1: keep the orders table in step").arg(line); break;
        case 1: lines << QStringLiteral("UPDATE [dbo].[Orders] SET Status = N'Shipped', Total = 12.50 WHERE Id = %1;").arg(line); break;
        case 2: lines << QStringLiteral("INSERT INTO dbo.Audit (Id, Note) VALUES (%1, 'it''s done');").arg(line); break;
        case 3: lines << QStringLiteral("IF @@ROWCOUNT = 0 PRINT 'nothing /* here */';"); break;
        default: lines << QStringLiteral("GO"); break;
        }
    }
    const QString path = WriteFile(services.dir.filePath(QStringLiteral("big.sql")), lines.join(QLatin1Char('\n')));

    Fanwick::Desktop::Lists::SavedList list(QStringLiteral("Bench"));
    RunViewModel run(services.services, list);
    std::unique_ptr<QQuickWindow> window =
        Make(engine, PaneQml, {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&run)}});
    WaitForFrame(*window);

    QElapsedTimer timer;
    timer.start();
    const QString text = RunViewModel::ReadScript(path);
    const double read = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    run.UseScript(path);
    const double used = double(timer.nsecsElapsed()) / 1e6;
    WaitForFrame(*window);
    const double shown = double(timer.nsecsElapsed()) / 1e6;
    std::printf("  (the run screen took the script in %.1f ms of that)\n", used);
    QQuickItem *viewer = Testing::App::FindShown(window->contentItem(), QStringLiteral("ScriptLines"));
    std::printf("Script of %d lines (%lld bytes): read in %.1f ms; read, highlighted and drawn in %.1f ms "
                "(so %.1f ms after reading); %d lines realised\n",
                Lines, static_cast<long long>(text.toUtf8().size()), read, shown, shown - read,
                Realised(viewer, "ScriptLine"));
    timer.restart();
    run.GoToLine(Lines - 10);
    WaitForFrame(*window);
    std::printf("  going to line %d: %.1f ms\n", Lines - 10, double(timer.nsecsElapsed()) / 1e6);
}

void HeartbeatFigures(QQmlEngine &engine, Services &services)
{
    constexpr int Databases = 32;
    constexpr int RowsEach = 50000;
    TdsTestServer server;
    server.addLogin(QStringLiteral("app"), QStringLiteral("Right-Pa55"));
    TdsResultSet set;
    set.columns = {TdsColumn::integer(QStringLiteral("n")), TdsColumn::nVarChar(QStringLiteral("label"), 40),
                   TdsColumn::floating(QStringLiteral("amount"))};
    set.rows = {TdsRow{42, QStringLiteral("a label of some length"), 12.5}};
    server.addBatch(QStringLiteral("SELECT n, label, amount FROM big"), TdsResponse().repeatedRows(set, RowsEach));
    server.start();
    const QString name = QStringLiteral("127.0.0.1,%1").arg(server.port());
    services.passwords.Set(name, QStringLiteral("app"), Core::SecretText::fromQString(QStringLiteral("Right-Pa55")),
                           false);
    std::vector<SqlTarget> targets;
    for (int i = 0; i < Databases; ++i)
        targets.emplace_back(name, QStringLiteral("db%1").arg(i + 1), SqlSignIn::SqlLogin, true, QStringLiteral("app"));
    const QString path =
        WriteFile(services.dir.filePath(QStringLiteral("stream.sql")), QStringLiteral("SELECT n, label, amount FROM big"));
    const Fanwick::Desktop::Lists::SavedList list =
        Fanwick::Desktop::Lists::SavedList(QStringLiteral("Stream"))
            .WithDatabases(SharedList<SqlTarget>(std::move(targets)))
            .WithScript(path)
            .WithOptions(RunOptions().WithAtATime(Databases));
    RunViewModel run(services.services, list);
    std::unique_ptr<QQuickWindow> window =
        Make(engine, PaneQml, {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&run)}});
    WaitForFrame(*window);

    std::vector<double> lateness;
    QElapsedTimer clock;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(10);
    qint64 last = 0;
    QObject::connect(&heartbeat, &QTimer::timeout, &heartbeat, [&] {
        const qint64 now = clock.nsecsElapsed();
        lateness.push_back(std::max(0.0, double(now - last) / 1e6 - 10.0));
        last = now;
    });

    QElapsedTimer runTime;
    runTime.start();
    clock.start();
    heartbeat.start();
    Testing::awaitTask(run.RunCommandAsync());
    heartbeat.stop();
    const double seconds = double(runTime.elapsed()) / 1000.0;
    if (run.Error())
        std::printf("  the run failed: %s\n", qPrintable(*run.Error()));
    std::printf("UI heartbeat (10 ms) during a run on %d databases streaming %d rows each, %d at a time "
                "(%.1f s, %zu beats): worst lateness %.1f ms, 99th percentile %.1f ms, median %.1f ms\n",
                Databases, RowsEach, Databases, seconds, lateness.size(),
                lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end()),
                Percentile(lateness, 0.99), Percentile(lateness, 0.5));
    // Showing the outcome is part of the run: the last beats above include it.
}

}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    // Qt 6.4 does not look for modules at the root of the resources by itself.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // "grid", "script" or "heartbeat" picks one figure; none gives all three.
    const QStringList picked = app.arguments().mid(1);
    const auto wanted = [&picked](const char *name) {
        return picked.isEmpty() || picked.contains(QLatin1StringView(name));
    };
    Services services;
    if (wanted("grid"))
        GridFigures(engine);
    if (wanted("script"))
        ScriptFigures(engine, services);
    if (wanted("heartbeat"))
        HeartbeatFigures(engine, services);
    return 0;
}

#else

#include <cstdio>

int main()
{
    std::puts("RunPaneBench needs the tests' support library (the loopback TDS server).");
    return 0;
}

#endif
