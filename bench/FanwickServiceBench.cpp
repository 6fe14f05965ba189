// Parallel run throughput and memory, end to end over TLS against loopback TDS servers:
// - 320 databases whose one batch takes 50 ms on the server, at 1, 4 and 32 databases at
//   a time: databases per second (the speed-up from 1 to 32 is printed at the end);
// - one run on 32 databases that hits every cap (1,500 messages, 120 result sets of 1,100
//   rows, 1,000 rows kept per set): time and the process's peak resident memory, after the
//   same run keeping no rows.
// The servers are the tests' loopback TDS servers (several, each on its own thread), so
// this program needs the test support library; without it, it only says so.
#include <QtGlobal>

#if __has_include("support/tds/TdsTestServer.h")

#include "core/ISecretStore.h"
#include "runner/FanwickService.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlService.h"
#include "support/tds/TdsTestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace Tarnwell;
using namespace Tarnwell::Fanwick;
using Sql::SqlSignIn;
using Sql::SqlTarget;
using Testing::TdsColumn;
using Testing::TdsResponse;
using Testing::TdsResultSet;
using Testing::TdsRow;
using Testing::TdsTestServer;

namespace {

constexpr int Servers = 8;
constexpr int Databases = 320;
constexpr int BatchMilliseconds = 50;
constexpr int CapDatabases = 32;
const char *const Password = "bench-password";

class NoStore final : public Core::ISecretStore
{
public:
    std::optional<Core::SecretText> Get(const QString &) override { return std::nullopt; }
    void Set(const QString &, const Core::SecretText &) override {}
    bool Remove(const QString &) override { return false; }
};

// The servers and the password memory, made once for the whole program.
struct Fixture {
    Fixture()
        : passwords(std::make_shared<NoStore>())
    {
        TdsResultSet one;
        one.columns = {TdsColumn::integer(QStringLiteral("n"))};
        one.rows = {TdsRow{1}};

        TdsResponse capped;
        for (int i = 0; i < 1500; ++i)
            capped.info(0, QStringLiteral("Progress note %1 of the nightly maintenance script.").arg(i));
        TdsResultSet wide;
        wide.columns = {TdsColumn::integer(QStringLiteral("id")), TdsColumn::nVarChar(QStringLiteral("name"), 40)};
        for (int r = 0; r < 1100; ++r)
            wide.rows.append(TdsRow{r, QStringLiteral("Customer number %1").arg(r)});
        for (int s = 0; s < 120; ++s)
            capped.rows(wide);

        for (int i = 0; i < Servers; ++i) {
            auto server = std::make_unique<TdsTestServer>();
            server->addLogin(QStringLiteral("bench"), QString::fromLatin1(Password));
            server->addBatch(QStringLiteral("EXEC dbo.Nightly"), TdsResponse().delay(BatchMilliseconds).rows(one));
            server->addBatch(QStringLiteral("EXEC dbo.Everything"), capped);
            server->start();
            passwords.Set(name(*server), QStringLiteral("bench"), Core::SecretText(Password), false);
            servers.push_back(std::move(server));
        }
    }

    static QString name(const TdsTestServer &server) { return QStringLiteral("127.0.0.1,%1").arg(server.port()); }

    SharedList<SqlTarget> targets(int count) const
    {
        std::vector<SqlTarget> all;
        for (int i = 0; i < count; ++i)
            all.emplace_back(name(*servers[std::size_t(i % Servers)]), QStringLiteral("Shop%1").arg(i), SqlSignIn::SqlLogin,
                             true, QStringLiteral("bench"));
        return SharedList<SqlTarget>(std::move(all));
    }

    Sql::SqlPasswords passwords;
    std::vector<std::unique_ptr<TdsTestServer>> servers;
};

std::unique_ptr<Fixture> &madeFixture()
{
    static std::unique_ptr<Fixture> made;
    return made;
}

Fixture &fixture()
{
    if (!madeFixture())
        madeFixture() = std::make_unique<Fixture>();
    return *madeFixture();
}

RunResult runOnce(const SharedList<SqlTarget> &targets, const QString &script, const RunOptions &options)
{
    FanwickService service(std::make_shared<Sql::SqlService>(nullptr, fixture().passwords));
    std::optional<RunResult> result;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto wrapper = [](QCoro::Task<RunResult> task, std::optional<RunResult> &out, std::exception_ptr &failure,
                      bool &finished, QEventLoop &events) -> QCoro::Task<void> {
        try {
            RunResult got = co_await task;
            out.emplace(std::move(got));
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        events.quit();
    };
    wrapper(service.RunAsync(targets, script, options), result, error, done, loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::map<int, double> &ratesByAtATime()
{
    static std::map<int, double> rates;
    return rates;
}

void BM_Run320Databases(benchmark::State &state)
{
    const int atATime = int(state.range(0));
    const SharedList<SqlTarget> targets = fixture().targets(Databases);
    const RunOptions options = RunOptions().WithAtATime(atATime);
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const RunResult result = runOnce(targets, QStringLiteral("EXEC dbo.Nightly"), options);
        seconds += double(timer.nsecsElapsed()) / 1e9;
        if (result.Succeeded() != Databases)
            state.SkipWithError("not every database succeeded");
    }
    const double rate = double(Databases) * double(state.iterations()) / seconds;
    ratesByAtATime()[atATime] = rate;
    state.counters["databases_per_second"] = rate;
}

// Argument: rows kept per result set. With 0 the run keeps no rows at all, which shows what
// the transport (both ends of 32 connections) takes apart from the kept rows; it runs first,
// as the peak only grows.
void BM_RunHittingEveryCap(benchmark::State &state)
{
    const SharedList<SqlTarget> targets = fixture().targets(CapDatabases);
    const RunOptions options = RunOptions().WithAtATime(32).WithMaxRows(std::int32_t(state.range(0)));
    const long before = peakResidentKilobytes();
    std::size_t keptRows = 0;
    for (auto _ : state) {
        const RunResult result = runOnce(targets, QStringLiteral("EXEC dbo.Everything"), options);
        keptRows = 0;
        for (const DatabaseRun &database : result.Databases()) {
            if (database.ResultSets().size() != 100 || database.Messages().size() != 1002)
                state.SkipWithError("the caps were not met");
            for (const RunResultSet &set : database.ResultSets())
                keptRows += set.Rows().size();
        }
    }
    state.counters["kept_rows"] = double(keptRows);
    state.counters["peak_rss_mb_before"] = double(before) / 1024.0;
    state.counters["peak_rss_mb"] = double(peakResidentKilobytes()) / 1024.0;
}

}

BENCHMARK(BM_Run320Databases)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Run320Databases)->Arg(4)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Run320Databases)->Arg(32)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunHittingEveryCap)->Arg(0)->Arg(1000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    madeFixture().reset();
    const auto &rates = ratesByAtATime();
    if (rates.count(1) && rates.count(32))
        std::printf("Speed-up from 1 to 32 databases at a time: %.1fx (%.1f -> %.1f databases per second)\n",
                    rates.at(32) / rates.at(1), rates.at(1), rates.at(32));
    return 0;
}

#else

#include <cstdio>

int main()
{
    std::puts("FanwickServiceBench needs the loopback TDS test server: configure with TARNWELL_TESTS=ON.");
    return 0;
}

#endif
