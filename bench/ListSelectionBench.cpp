// What selecting another saved list costs the main window's view model: the databases
// pane refilled, the old items and run screen deleted, and a new run screen made (with
// its script read and highlighted). Two lists of 2,000 databases each are selected in
// turn; each iteration is one selection change, deferred deletions included.

#include "app/main/MainViewModel.h"

#include "app/pick/PickFakes.h"
#include "shell/account/AccountFakes.h"
#include "shell/account/AccountViewModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Tarnwell::Testing::Pick;
using Tarnwell::Desktop::ViewModels::AccountViewModel;
using Tarnwell::Fanwick::Desktop::Lists::SavedList;
using Tarnwell::Fanwick::Desktop::ViewModels::ListItemViewModel;
using Tarnwell::Fanwick::Desktop::ViewModels::MainViewModel;

namespace {

class World
{
public:
    World(int databases, bool withScript)
    {
        const QString script = m_dir.filePath(QStringLiteral("script.sql"));
        QFile file(script);
        if (file.open(QIODevice::WriteOnly)) {
            for (int line = 0; line < 200; ++line)
                file.write("SELECT name, database_id FROM sys.databases WHERE name LIKE N'db%'; -- a comment\n");
            file.close();
        }
        {
            ListStore store(m_dir.filePath(QStringLiteral("fanwick-desktop.json")));
            for (const QString &name : {QStringLiteral("East"), QStringLiteral("West")}) {
                std::vector<SqlTarget> targets;
                targets.reserve(static_cast<std::size_t>(databases));
                for (int index = 0; index < databases; ++index)
                    targets.emplace_back(QStringLiteral("%1-%2.example.net").arg(name).arg(index % 40),
                                         QStringLiteral("db%1").arg(index), SqlSignIn::SqlLogin, index % 3 == 0,
                                         QStringLiteral("app"));
                store.Save(SavedList(name)
                               .WithDatabases(SharedList<SqlTarget>(std::move(targets)))
                               .WithScript(withScript ? std::optional<QString>(script) : std::nullopt));
            }
        }
        m_passwords = std::make_unique<SqlPasswords>(std::make_shared<MemoryStore>());
        m_assistant = std::make_unique<Tarnwell::Assistant::AssistantService>(
            Tarnwell::Assistant::AssistantSettingsStore(m_dir.filePath(QStringLiteral("assistant.json"))),
            Tarnwell::Assistant::AssistantSecrets(m_assistantStore));
        m_settings = std::make_unique<Tarnwell::Desktop::Settings::SettingsStore>(
            m_dir.filePath(QStringLiteral("desktop.json")));
        m_lists = std::make_unique<ListStore>(m_dir.filePath(QStringLiteral("fanwick-desktop.json")));
        m_account = std::make_unique<AccountViewModel>(m_signIn, *m_settings, nullptr);
        m_services = std::make_unique<FanwickServices>(FanwickServices::SqlServices(*m_passwords), *m_account,
                                                       *m_assistant, *m_settings, *m_lists, m_dialogs, m_windows,
                                                       *m_passwords);
        m_main = std::make_unique<MainViewModel>(*m_services);
    }

    MainViewModel &Main() { return *m_main; }

private:
    QTemporaryDir m_dir;
    MemoryStore m_assistantStore;
    FakeDialogs m_dialogs{true};
    NoWindows m_windows;
    Tarnwell::Testing::FakeSignInService m_signIn;
    std::unique_ptr<SqlPasswords> m_passwords;
    std::unique_ptr<Tarnwell::Assistant::AssistantService> m_assistant;
    std::unique_ptr<Tarnwell::Desktop::Settings::SettingsStore> m_settings;
    std::unique_ptr<ListStore> m_lists;
    std::unique_ptr<AccountViewModel> m_account;
    std::unique_ptr<FanwickServices> m_services;
    std::unique_ptr<MainViewModel> m_main;
};

void SelectAnotherList(benchmark::State &state)
{
    World world(static_cast<int>(state.range(0)), state.range(1) != 0);
    MainViewModel &main = world.Main();
    int next = 0;
    for (auto _ : state) {
        // Reloads make new items; the pane's items are found again each time.
        main.SetSelected(main.Lists()[next]);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        benchmark::DoNotOptimize(main.DatabaseCount());
        next = 1 - next;
    }
    state.counters["databases"] = static_cast<double>(main.DatabaseCount());
}

}

// Second argument: whether the lists have a script for the run screen to read and highlight.
BENCHMARK(SelectAnotherList)->Args({2000, 1})->Args({2000, 0})->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
