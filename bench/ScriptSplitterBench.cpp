// Splitting and change detection on a large generated script: about 100 MB with about
// 50,000 GO lines, long block and line comments, long strings and bracketed names; and
// on a data script of the same size full of short strings. Throughput is counted in
// bytes of the script as a UTF-8 file.

#include "runner/ScriptChanges.h"
#include "runner/ScriptSplitter.h"
#include "runner/SqlCode.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <initializer_list>
#include <map>
#include <utility>

using namespace Tarnwell::Fanwick;

namespace {

// One batch of about 2,000 characters; varied a little so no two batches are the same.
void appendBatch(QString &script, int index)
{
    const QString n = QString::number(index);
    const auto add = [&script](std::initializer_list<QStringView> pieces) {
        for (QStringView piece : pieces)
            script.append(piece);
    };
    add({u"-- Batch ", n, u": keeps the 'orders' table tidy; GO here is only a comment\r\n"});
    add({u"/* Maintenance notes for batch ", n, u".\r\n"});
    for (int k = 0; k < 4; ++k)
        add({u"   Rows older than the retention period are removed; -- not a line comment, 'not a string'\r\n"});
    add({u"   /* nested: GO 5 stays inside the comment */ still the outer comment\r\n*/\r\n"});
    add({u"INSERT INTO [dbo].[Order Lines] (\"Id\", [Name], Note)\r\n    VALUES (", n, u", N'\u00DCn\u00EFc\u00F6d\u00E9 name ",
         n, u"', 'A long note with ''doubled'' quotes"});
    for (int k = 0; k < 5; ++k)
        add({u", and -- dashes, /* stars */ and [brackets] that mean nothing inside a string"});
    add({u"');\r\n"});
    add({u"SELECT o.Id, o.Total, c.Name INTO #recent FROM dbo.Orders AS o JOIN dbo.Customers AS c ON c.Id = o.CustomerId\r\n",
         u"WHERE o.Created > DATEADD(day, -30, SYSUTCDATETIME()) -- last month\r\n"});
    for (int k = 0; k < 6; ++k)
        add({u"UPDATE dbo.Orders SET Total = Total * 1.01, Note = 'repriced' WHERE Id % 7 = ", QString::number(k),
             u" AND Status <> N'closed';\r\n"});
    add({u"DECLARE @count int = (SELECT COUNT(*) FROM #recent); PRINT 'Recent orders: ' + CAST(@count AS nvarchar(20));\r\n"});
    add({u"DROP TABLE #recent;\r\n"});
    add({index % 10 == 0 ? u"GO 3\r\n" : u"GO\r\n"});
}

// A data script of the same size and batch count, whose lines are dense with short
// strings: many small constructs rather than a few long ones.
void appendValuesBatch(QString &script, int index)
{
    script.append(u"INSERT INTO dbo.Customers (Id, Name, City, Note) VALUES\r\n");
    for (int row = 0; row < 24; ++row) {
        const QString id = QString::number(index * 24 + row);
        for (QStringView piece : {QStringView(u"    ("), QStringView(id), QStringView(u", N'Name "), QStringView(id),
                                  QStringView(u"', 'Town', 'O''Brien'), -- row\r\n")})
            script.append(piece);
    }
    script.append(u"    (0, NULL, NULL, NULL);\r\nGO\r\n");
}

const QString &scriptOf(qsizetype megabytes, void (*append)(QString &, int) = appendBatch)
{
    static std::map<std::pair<qsizetype, void (*)(QString &, int)>, QString> scripts;
    QString &script = scripts[{megabytes, append}];
    if (script.isEmpty()) {
        const qsizetype target = megabytes * 1'000'000;
        script.reserve(target + 4096);
        for (int index = 0; script.size() < target; ++index)
            append(script, index);
    }
    return script;
}

// Megabytes of the script as a UTF-8 file, and their rate in MB/s (10^6 bytes).
void setThroughput(benchmark::State &state, const QString &script)
{
    static std::map<const QString *, qint64> sizes;
    qint64 &bytes = sizes[&script];
    if (bytes == 0)
        bytes = script.toUtf8().size();
    state.SetBytesProcessed(qint64(state.iterations()) * bytes);
    state.counters["MB"] = double(bytes) / 1e6;
    state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void Split(benchmark::State &state)
{
    const QString &script = scriptOf(state.range(0));
    qsizetype batches = 0;
    for (auto _ : state) {
        const QList<ScriptBatch> result = ScriptSplitter::Split(script);
        batches = result.size();
        benchmark::DoNotOptimize(result.constData());
    }
    state.counters["batches"] = double(batches);
    setThroughput(state, script);
}

void SplitValues(benchmark::State &state)
{
    const QString &script = scriptOf(state.range(0), appendValuesBatch);
    qsizetype batches = 0;
    for (auto _ : state) {
        const QList<ScriptBatch> result = ScriptSplitter::Split(script);
        batches = result.size();
        benchmark::DoNotOptimize(result.constData());
    }
    state.counters["batches"] = double(batches);
    setThroughput(state, script);
}

void FindValues(benchmark::State &state)
{
    const QString &script = scriptOf(state.range(0), appendValuesBatch);
    for (auto _ : state) {
        const QStringList result = ScriptChanges::Find(script);
        benchmark::DoNotOptimize(result.constData());
    }
    setThroughput(state, script);
}

// The splitting pass alone, without copying each batch's text out of the script.
void Walk(benchmark::State &state)
{
    const QString &script = scriptOf(state.range(0));
    for (auto _ : state) {
        qsizetype characters = 0;
        ScriptSplitter::Walk(script, [&characters](QStringView text, qint32, qint32) { characters += text.size(); });
        benchmark::DoNotOptimize(characters);
    }
    setThroughput(state, script);
}

void Find(benchmark::State &state)
{
    const QString &script = scriptOf(state.range(0));
    qsizetype labels = 0;
    for (auto _ : state) {
        const QStringList result = ScriptChanges::Find(script);
        labels = result.size();
        benchmark::DoNotOptimize(result.constData());
    }
    state.counters["labels"] = double(labels);
    setThroughput(state, script);
}

void Mask(benchmark::State &state)
{
    const QString &script = scriptOf(state.range(0));
    for (auto _ : state) {
        const QString masked = SqlCode::Mask(script);
        benchmark::DoNotOptimize(masked.constData());
    }
    setThroughput(state, script);
}

void Lines(benchmark::State &state)
{
    const QString &script = scriptOf(state.range(0));
    for (auto _ : state) {
        const auto lines = ScriptSplitter::Lines(script);
        benchmark::DoNotOptimize(lines.constData());
    }
    setThroughput(state, script);
}

}

// Sizes of 25, 50 and 100 MB show whether the time grows linearly.
BENCHMARK(Split)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(Find)->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(SplitValues)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(FindValues)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(Walk)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(Mask)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(Lines)->Arg(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
