#include "core/diagnostics/SecretScrubber.h"

#include <QStringList>

#include <benchmark/benchmark.h>

using Tarnwell::Core::Diagnostics::SecretScrubber;

namespace {

constexpr qsizetype OneMiB = 1024 * 1024;

// About a mebibyte of what the log and the assistant's texts carry: log lines, connection
// strings, HTTP headers, JSON with and without secrets, SQL Server errors.
QString mixedText()
{
    const QStringList pieces = {
        QStringLiteral("2024-05-01 10:15:02.123Z [Sql] Opened sales on tcp:sql01.example.com,1433 in 35 ms.\r\n"),
        QStringLiteral("2024-05-01 10:15:02.456Z [Sql] Server=tcp:sql01.example.com,1433;Database=sales;User ID=app;"
                       "Password=S3cr3t!;Encrypt=True;TrustServerCertificate=False\r\n"),
        QStringLiteral("2024-05-01 10:15:03.001Z [Azure] POST https://management.azure.com/providers/Microsoft.ResourceGraph/"
                       "resources?api-version=2021-03-01 Authorization: Bearer eyJ0eXAiOiJKV1QiLCJhbGciOiJSUzI1NiJ9."
                       "eyJhdWQiOiJodHRwczovL21hbmFnZW1lbnQifQ.c2lnbmF0dXJlLXBhcnQ 200 in 120 ms\r\n"),
        QStringLiteral("2024-05-01 10:15:03.010Z [Token] {\"token_type\":\"Bearer\",\"expires_in\":3599,"
                       "\"access_token\":\"abcdefghijklmnopqrstuvwxyz0123456789\",\"scope\":\"https://database.windows.net/.default\"}\r\n"),
        QStringLiteral("2024-05-01 10:15:04.200Z [Sql] Violation of PRIMARY KEY constraint 'PK_Orders'. Cannot insert "
                       "duplicate key in object 'dbo.Orders'. The duplicate key value is (42, abc).\r\n"),
        QStringLiteral("2024-05-01 10:15:04.300Z [Azure] GET https://acct.blob.core.windows.net/c/b?sv=2022-11-02&se=2024-05-02"
                       "&sig=AbCdEf%2Bghij%3D&sp=r 403\r\n"),
        QStringLiteral("2024-05-01 10:15:05.000Z [Task] Running batch 3 of 12 on sales (sql01.example.com); 1,024 rows "
                       "affected; result set with 7 columns kept.\r\n"),
        QStringLiteral("2024-05-01 10:15:05.500Z [Update] {\"version\":\"1.2.3\",\"date\":\"2024-04-30\",\"notes\":"
                       "\"Faster runs and a clearer run summary.\",\"downloads\":[\"https://user:pa55@dl.example.com/f.zip\"]}\r\n"),
        QStringLiteral("2024-05-01 10:15:06.000Z [Screen] Conversion failed when converting the nvarchar value 'abc' "
                       "to data type int.\r\n"),
    };
    QString text;
    text.reserve(OneMiB + 1024);
    // The SQL Server messages mask from their first opening to their last closing, so
    // only the first of each would be masked; the rest of the text is plain lines.
    for (qsizetype i = 0; text.size() < OneMiB; ++i) {
        const QString &piece = pieces.at(i % pieces.size());
        if (i >= pieces.size() && (piece.contains(QStringLiteral("duplicate key value")) || piece.contains(QStringLiteral("converting the"))))
            text += pieces.at(6);
        else
            text += piece;
    }
    text.truncate(OneMiB);
    return text;
}

void scrubMixedText(benchmark::State &state)
{
    const QString text = mixedText();
    for (auto _ : state)
        benchmark::DoNotOptimize(SecretScrubber::Scrub(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(scrubMixedText)->Unit(benchmark::kMillisecond);

void scrubPlainText(benchmark::State &state)
{
    const QString line = QStringLiteral("2024-05-01 10:15:05.000Z [Task] Running batch 3 of 12 on sales (sql01); 1,024 rows affected.\r\n");
    const QString text = line.repeated(OneMiB / line.size() + 1).left(OneMiB);
    for (auto _ : state)
        benchmark::DoNotOptimize(SecretScrubber::Scrub(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(scrubPlainText)->Unit(benchmark::kMillisecond);

void scrubOneLogLine(benchmark::State &state)
{
    const QString line = QStringLiteral("POST https://management.azure.com/x?api-version=2021-03-01 Authorization: Bearer abc.def 200 in 120 ms");
    for (auto _ : state)
        benchmark::DoNotOptimize(SecretScrubber::Scrub(line));
    state.SetBytesProcessed(state.iterations() * line.size());
}
BENCHMARK(scrubOneLogLine);

}

BENCHMARK_MAIN();
