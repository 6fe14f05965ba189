// CSV export throughput: 100 result sets of 1,000 rows x 10 columns, written either as
// 100 files (one database, a file per result-set position) or as one shared file
// (100 databases with the same columns at position 1).
#include "runner/RunCsv.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <stdexcept>

using namespace Tarnwell::Fanwick;
using Tarnwell::Sql::SqlSignIn;
using Tarnwell::Sql::SqlTarget;

namespace {

constexpr int Sets = 100;
constexpr int Rows = 1000;
constexpr int Columns = 10;

RunResultSet makeSet(int seed)
{
    std::vector<QString> columns;
    for (int c = 0; c < Columns; ++c)
        columns.push_back(QStringLiteral("Column%1").arg(c));
    std::vector<RunRow> rows;
    rows.reserve(Rows);
    for (int r = 0; r < Rows; ++r) {
        const int n = seed * Rows + r;
        rows.push_back(RunRow{
            QString::number(n),
            QStringLiteral("Customer %1").arg(n % 977),
            QStringLiteral("2024-01-%1 10:15:30.5").arg(n % 28 + 1, 2, 10, QLatin1Char('0')),
            QString::number(n * 1.25, 'f', 4),
            n % 7 == 0 ? std::nullopt : std::optional<QString>(QStringLiteral("Zürich")),
            n % 11 == 0 ? QStringLiteral("says \"hello\", twice") : QStringLiteral("plain note"),
            QStringLiteral("0x0A1B2C3D"),
            n % 2 == 0 ? QStringLiteral("1") : QStringLiteral("0"),
            QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"),
            QString(),
        });
    }
    return RunResultSet(SharedList<QString>(std::move(columns)), SharedList<RunRow>(std::move(rows)), Rows);
}

DatabaseRun makeDatabase(int index, std::vector<RunResultSet> sets)
{
    return DatabaseRun(SqlTarget(QStringLiteral("sql01"), QStringLiteral("Db%1").arg(index), SqlSignIn::Windows, false),
                       RunState::Succeeded, SharedList<RunMessage>(), SharedList<RunResultSet>(std::move(sets)), 0, 1, 10,
                       std::nullopt, false);
}

RunResult oneDatabaseManySets()
{
    std::vector<RunResultSet> sets;
    for (int s = 0; s < Sets; ++s)
        sets.push_back(makeSet(s));
    return RunResult(SharedList<DatabaseRun>{makeDatabase(0, std::move(sets))}, 1);
}

RunResult manyDatabasesOneSet()
{
    std::vector<DatabaseRun> databases;
    for (int d = 0; d < Sets; ++d)
        databases.push_back(makeDatabase(d, {makeSet(d)}));
    return RunResult(SharedList<DatabaseRun>(std::move(databases)), 1);
}

std::int64_t csvBytes(const RunResult &result)
{
    std::int64_t bytes = 0;
    for (const RunCsvFile &file : RunCsv::Files(result))
        bytes += 3 + file.Text.toUtf8().size();
    return bytes;
}

QCoro::Task<> run(QString folder, RunResult result, QEventLoop &loop, std::exception_ptr &error)
{
    try {
        co_await RunCsv::WriteAsync(std::move(folder), std::move(result), {});
    } catch (...) {
        error = std::current_exception();
    }
    loop.quit();
}

// Each round writes into a new folder, as an export into a folder the user just picked;
// replacing the previous round's files would measure the file system's replace path.
void writeBenchmark(benchmark::State &state, const RunResult &result)
{
    QTemporaryDir temp;
    const std::int64_t bytes = csvBytes(result);
    int round = 0;
    for (auto _ : state) {
        QEventLoop loop;
        std::exception_ptr error;
        run(temp.filePath(QString::number(++round)), result, loop, error);
        loop.exec();
        if (error)
            std::rethrow_exception(error);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["csv_MB"] = double(bytes) / 1e6;
}

void BM_WriteAsync_FilePerPosition(benchmark::State &state)
{
    static const RunResult result = oneDatabaseManySets();
    writeBenchmark(state, result);
}

void BM_WriteAsync_OneSharedFile(benchmark::State &state)
{
    static const RunResult result = manyDatabasesOneSet();
    writeBenchmark(state, result);
}

void BM_Files_TextOnly(benchmark::State &state)
{
    static const RunResult result = oneDatabaseManySets();
    const std::int64_t bytes = csvBytes(result);
    for (auto _ : state)
        benchmark::DoNotOptimize(RunCsv::Files(result));
    state.SetBytesProcessed(state.iterations() * bytes);
}

}

BENCHMARK(BM_WriteAsync_FilePerPosition)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteAsync_OneSharedFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Files_TextOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
