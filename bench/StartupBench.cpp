// Start-up to the main window shown: the built program is started afresh for every
// measurement on a private X server, and the time runs from starting the process until
// its main window is mapped. The argument is the number of saved lists of 200 databases
// each in the data folder; comparing the rows gives what reading the lists file adds.
//
// Run it inside a D-Bus session (tests/support/with-keyring.sh) so the program finds its
// session bus as on a desktop; build it without sanitizers for figures worth quoting.

#include "ProgramWindow.h"

#include "TarnwellConfig.h"
#include "app/lists/ListFile.h"
#include "app/lists/ListJsonContext.h"
#include "app/lists/SavedList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;
using Tarnwell::Fanwick::Desktop::Lists::ListFile;
using Tarnwell::Fanwick::Desktop::Lists::ListJsonContext;
using Tarnwell::Fanwick::Desktop::Lists::SavedList;
using Tarnwell::Sql::SqlSignIn;
using Tarnwell::Sql::SqlTarget;
using Tarnwell::Testing::ProgramRun;
using Tarnwell::Testing::XServer;
using Tarnwell::Testing::XWindows;

namespace {

constexpr int DatabasesPerList = 200;

Tarnwell::Testing::XServer &Server()
{
    static XServer server;
    return server;
}

bool WriteLists(const QString &dataRoot, int lists)
{
    QList<SavedList> saved;
    for (int list = 0; list < lists; ++list) {
        std::vector<SqlTarget> targets;
        targets.reserve(DatabasesPerList);
        for (int database = 0; database < DatabasesPerList; ++database) {
            const bool login = database % 3 == 0;
            targets.emplace_back(QStringLiteral("sql%1.example.net").arg(database % 17),
                                 QStringLiteral("Tenant_%1_%2").arg(list).arg(database),
                                 login ? SqlSignIn::SqlLogin : SqlSignIn::Entra, database % 2 == 0,
                                 login ? std::optional<QString>(QStringLiteral("deploy")) : std::nullopt);
        }
        saved << SavedList(QStringLiteral("List %1").arg(list, 3, 10, QLatin1Char('0')))
                     .WithDatabases(Tarnwell::Fanwick::SharedList<SqlTarget>(std::move(targets)))
                     .WithScript(QStringLiteral("/home/user/scripts/deploy-%1.sql").arg(list));
    }
    const QDir folder(QDir(dataRoot).filePath(QStringLiteral("Tarnwell")));
    if (!folder.mkpath(QStringLiteral(".")))
        return false;
    QFile file(folder.filePath(QStringLiteral("fanwick-desktop.json")));
    return file.open(QIODevice::WriteOnly) && file.write(ListJsonContext::Write(ListFile(saved)).toUtf8()) > 0;
}

void StartUp(benchmark::State &state)
{
    XServer &server = Server();
    QTemporaryDir dataRoot;
    if (!server.isValid() || !dataRoot.isValid() || !WriteLists(dataRoot.path(), static_cast<int>(state.range(0)))) {
        state.SkipWithError("Xvfb or the data folder could not be set up");
        return;
    }
    const QString title = QString::fromUtf8(Tarnwell::Config::ProductTitle);
    for (auto _ : state) {
        XWindows windows(server.display());
        ProgramRun run(server.display(), dataRoot.path());
        QElapsedTimer elapsed;
        elapsed.start();
        if (!run.start()) {
            state.SkipWithError("The program did not start");
            return;
        }
        const std::uint32_t window = windows.waitForShown(title, 60s);
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        if (!window) {
            run.process().kill();
            run.waitForExit(10s);
            state.SkipWithError("No main window was shown");
            return;
        }
        state.SetIterationTime(seconds);
        windows.requestClose(window);
        if (!run.waitForExit(30s)) {
            run.process().kill();
            run.waitForExit(10s);
        }
    }
    state.counters["databases"] = static_cast<double>(state.range(0) * DatabasesPerList);
}

}

// No lists, the goal's 50 lists of 200, and ten times that to show the growth.
BENCHMARK(StartUp)
    ->Arg(0)
    ->Arg(50)
    ->Arg(500)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
