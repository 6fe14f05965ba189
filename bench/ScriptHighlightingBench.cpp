// Highlighting a 1 MB script as the run pane does when it loads one: the classifying
// pass alone, the cut into lines of pieces, the numbered lines with error marks, and the
// rich text of every line (a view builds it only for the lines in view). Three kinds of script: a mixed DDL and DML
// script with comments and names, a data script dense with short strings, and the mixed
// script in non-ASCII identifiers and texts. Throughput counts bytes of the script as a
// UTF-8 file.

#include "app/highlighting/SqlTokens.h"
#include "app/results/ScriptLineViewModel.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <map>

using namespace Tarnwell::Fanwick::Desktop::Highlighting;
using Tarnwell::Fanwick::Desktop::Results::ScriptLineViewModel;

namespace {

void appendMixed(QString &script, int index, bool accented)
{
    const QString n = QString::number(index);
    const QString table = accented ? QStringLiteral("Bestellpositionen\u00e4") : QStringLiteral("OrderLines");
    const QString note = accented ? QStringLiteral("R\u00e9sum\u00e9 der Bestellung \u00fcber \u20ac")
                                  : QStringLiteral("Summary of the order in EUR");
    script += QStringLiteral("/* Step ") + n + QStringLiteral(": tidies the ") + table
        + QStringLiteral(" table.\r\n   Rows older than the retention period go; 'quotes' and [brackets] "
                         "here mean nothing.\r\n*/\r\n");
    script += QStringLiteral("IF OBJECT_ID(N'dbo.") + table + n + QStringLiteral("', N'U') IS NULL\r\nBEGIN\r\n");
    script += QStringLiteral("    CREATE TABLE [dbo].[") + table + n
        + QStringLiteral("] (\r\n        [Id] int IDENTITY(1,1) NOT NULL PRIMARY KEY,\r\n"
                         "        [Name] nvarchar(200) NOT NULL, -- shown in reports\r\n"
                         "        [Price] decimal(18, 4) NULL DEFAULT 0.0,\r\n"
                         "        [Created] datetime2(7) NOT NULL DEFAULT SYSUTCDATETIME()\r\n    );\r\nEND\r\n");
    script += QStringLiteral("INSERT INTO dbo.") + table + n + QStringLiteral(" (Name, Price) VALUES (N'") + note
        + QStringLiteral(" ") + n + QStringLiteral("', 12.50), ('It''s ") + n + QStringLiteral("', 0x1F);\r\n");
    script += QStringLiteral("UPDATE o SET o.Price = o.Price * 1.01 FROM dbo.") + table + n
        + QStringLiteral(" AS o WHERE o.Id % 7 = 3 AND @@ROWCOUNT > 0; -- reprice\r\n");
    script += QStringLiteral("SELECT TOP (10) o.Id, o.Name INTO #recent FROM dbo.") + table + n
        + QStringLiteral(" AS o ORDER BY o.Created DESC;\r\nDROP TABLE #recent;\r\nGO\r\n\r\n");
}

void appendValues(QString &script, int index)
{
    script += QStringLiteral("INSERT INTO dbo.Customers (Id, Name, City, Note) VALUES\r\n");
    for (int row = 0; row < 20; ++row) {
        const QString id = QString::number(index * 20 + row);
        script += QStringLiteral("    (") + id + QStringLiteral(", N'Name ") + id
            + QStringLiteral("', 'Town', 'O''Brien'), -- row\r\n");
    }
    script += QStringLiteral("    (0, NULL, NULL, NULL);\r\nGO\r\n");
}

enum class Kind { Mixed, Values, Accented };

const QString &scriptOf(Kind kind)
{
    static std::map<Kind, QString> scripts;
    QString &script = scripts[kind];
    if (script.isEmpty()) {
        qsizetype bytes = 0;
        for (int index = 0; bytes < 1'000'000; ++index) {
            const qsizetype before = script.size();
            if (kind == Kind::Values)
                appendValues(script, index);
            else
                appendMixed(script, index, kind == Kind::Accented);
            bytes += QStringView(script).sliced(before).toUtf8().size();
        }
    }
    return script;
}

// Megabytes of the script as a UTF-8 file, and their rate in MB/s (10^6 bytes).
void setThroughput(benchmark::State &state, const QString &script)
{
    const qint64 bytes = script.toUtf8().size();
    state.SetBytesProcessed(qint64(state.iterations()) * bytes);
    state.counters["MB"] = double(bytes) / 1e6;
    state.counters["MB/s"] = benchmark::Counter(double(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void Split(benchmark::State &state)
{
    const QString &script = scriptOf(static_cast<Kind>(state.range(0)));
    qsizetype tokens = 0;
    for (auto _ : state) {
        const QList<SqlToken> result = SqlTokens::Split(script);
        tokens = result.size();
        benchmark::DoNotOptimize(result.constData());
    }
    state.counters["tokens"] = double(tokens);
    setThroughput(state, script);
}

void Lines(benchmark::State &state)
{
    const QString &script = scriptOf(static_cast<Kind>(state.range(0)));
    qsizetype lines = 0;
    for (auto _ : state) {
        const QList<SqlLine> result = SqlTokens::Lines(script);
        lines = result.size();
        benchmark::DoNotOptimize(result.constData());
    }
    state.counters["lines"] = double(lines);
    setThroughput(state, script);
}

// The run screen's numbered lines with a few error marks, as made after a run.
void ScriptLines(benchmark::State &state)
{
    const QString &script = scriptOf(static_cast<Kind>(state.range(0)));
    const QSet<std::int32_t> errors{12, 400, 9000};
    for (auto _ : state) {
        const QList<ScriptLineViewModel> result = ScriptLineViewModel::Lines(script, errors);
        benchmark::DoNotOptimize(result.constData());
    }
    setThroughput(state, script);
}

void RichText(benchmark::State &state)
{
    const QString &script = scriptOf(static_cast<Kind>(state.range(0)));
    const QList<SqlLine> lines = SqlTokens::Lines(script);
    SqlLineColours colours;
    colours.Keyword = QColor(0x00, 0x00, 0xff);
    colours.String = QColor(0xa3, 0x15, 0x15);
    colours.Comment = QColor(0x00, 0x80, 0x00);
    colours.Name = QColor(0x00, 0x10, 0x80);
    colours.Number = QColor(0x09, 0x86, 0x58);
    for (auto _ : state) {
        qsizetype characters = 0;
        for (const SqlLine &line : lines)
            characters += line.RichText(colours).size();
        benchmark::DoNotOptimize(characters);
    }
    setThroughput(state, script);
}

}

BENCHMARK(Split)->Arg(int(Kind::Mixed))->Arg(int(Kind::Values))->Arg(int(Kind::Accented))->Unit(benchmark::kMillisecond);
BENCHMARK(Lines)->Arg(int(Kind::Mixed))->Arg(int(Kind::Values))->Arg(int(Kind::Accented))->Unit(benchmark::kMillisecond);
BENCHMARK(ScriptLines)->Arg(int(Kind::Mixed))->Unit(benchmark::kMillisecond);
BENCHMARK(RichText)->Arg(int(Kind::Mixed))->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
