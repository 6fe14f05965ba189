#include "core/ISecretStore.h"
#include "runner/FanwickService.h"
#include "runner/NumberText.h"
#include "runner/RunValues.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlService.h"
#include "support/TestMain.h"
#include "support/fakes/MemorySecretStore.h"
#include "support/tds/TdsTestServer.h"

#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <cstdint>

using namespace Tarnwell;
using namespace Tarnwell::Fanwick;
using namespace Testing;

// Freed blocks held back by the address sanitizer would count as the run's memory here.
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "quarantine_size_mb=16";
}

namespace {

const char *const Password = "Mem-Pa55word!x9";

QByteArray le32(std::uint32_t value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

QByteArray le64(std::uint64_t value) { return le32(std::uint32_t(value)) + le32(std::uint32_t(value >> 32)); }

// The peak resident memory of this process so far, in bytes.
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral(R"(VmHWM:\s*(\d+)\s*kB)")).match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() * 1024 : -1;
}

RunResult run(Sql::SqlService &service, const Sql::SqlTarget &target, const RunOptions &options)
{
    FanwickService fanwick(std::shared_ptr<Sql::SqlService>(&service, [](Sql::SqlService *) {}));
    std::optional<RunResult> result;
    std::exception_ptr error;
    QEventLoop loop;
    bool done = false;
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
    wrapper(fanwick.RunAsync(SharedList<Sql::SqlTarget>(std::vector<Sql::SqlTarget>{target}),
                             QStringLiteral("SELECT everything"), options),
            result, error, done, loop);
    if (!done) {
        QTimer::singleShot(900000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done)
        qFatal("the run did not finish in time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

}

class FanwickServiceMemoryTest : public QObject
{
    Q_OBJECT

private slots:
    // One row within the cap holds a 2 GiB varbinary(max), the next, past the cap, a 1 GiB
    // nvarchar(max). The run shows the binary value's first bytes and length, counts both rows,
    // and never holds either value: the process stays far below the size of one of them.
    void valuesTheRunDoesNotKeepCostNoMemory()
    {
        constexpr std::uint64_t BinaryBytes = std::uint64_t(2) << 30;
        constexpr std::uint64_t TextBytes = std::uint64_t(1) << 30;
        constexpr int Chunk = 32768;
        constexpr qint64 Limit = 200LL * 1024 * 1024;

        TdsResultSet header;
        header.columns = {TdsColumn::integer(QStringLiteral("id")).notNull(),
                          TdsColumn::varBinary(QStringLiteral("data"), TdsColumn::Max),
                          TdsColumn::nVarChar(QStringLiteral("note"), TdsColumn::Max)};
        const QByteArray binaryChunk = le32(Chunk) + QByteArray(Chunk, char(0xAB));
        QByteArray textChunk = le32(Chunk);
        for (int i = 0; i < Chunk / 2; ++i)
            textChunk += QByteArray("x\0", 2);
        const QByteArray first = QByteArray("f\0i\0r\0s\0t\0", 10);

        TdsResponse response;
        response.rowsWithoutDone(header)
            .rawTokens(QByteArray(1, char(0xD1)) + le32(1) + le64(BinaryBytes))
            .repeatedTokens(binaryChunk, int(BinaryBytes / Chunk))
            .rawTokens(le32(0) + le64(std::uint64_t(first.size())) + le32(std::uint32_t(first.size())) + first + le32(0))
            .rawTokens(QByteArray(1, char(0xD1)) + le32(2) + le64(~std::uint64_t(0)) + le64(TextBytes))
            .repeatedTokens(textChunk, int(TextBytes / Chunk))
            .rawTokens(le32(0))
            .done();

        TdsTestServer server;
        server.addLogin(QStringLiteral("mem"), QString::fromLatin1(Password));
        server.addBatch(QStringLiteral("SELECT everything"), response);
        server.start();
        const QString name = QStringLiteral("127.0.0.1,%1").arg(server.port());
        Sql::SqlPasswords passwords(std::make_shared<Testing::MemorySecretStore>());
        passwords.Set(name, QStringLiteral("mem"), Core::SecretText(Password), false);
        Sql::SqlService service(nullptr, passwords);
        const Sql::SqlTarget target(name, QStringLiteral("Big"), Sql::SqlSignIn::SqlLogin, true, QStringLiteral("mem"));

        const RunResult result = run(service, target, RunOptions().WithMaxRows(1).WithTimeoutSeconds(0));

        QCOMPARE(result.Databases().size(), std::size_t(1));
        const DatabaseRun &database = result.Databases()[0];
        QVERIFY2(database.State() == RunState::Succeeded, qPrintable(database.Error().value_or(QString())));
        QCOMPARE(database.ResultSets().size(), std::size_t(1));
        const RunResultSet &set = database.ResultSets()[0];
        QCOMPARE(set.TotalRows(), 2);
        QCOMPARE(set.Rows().size(), std::size_t(1));
        const RunRow &row = set.Rows()[0];
        QCOMPARE(row.size(), std::size_t(3));
        QCOMPARE(row[0], std::optional<QString>(QStringLiteral("1")));
        const QString shown = QStringLiteral("0x") + QString(QStringLiteral("AB")).repeated(int(RunValues::ShownBytes))
            + QStringLiteral("... (") + Detail::UserGrouped(std::int64_t(BinaryBytes)) + QStringLiteral(" bytes)");
        QCOMPARE(row[1], std::optional<QString>(shown));
        QCOMPARE(row[2], std::optional<QString>(QStringLiteral("first")));

        const qint64 peak = peakResidentBytes();
        QVERIFY(peak > 0);
        QVERIFY2(peak < Limit, qPrintable(QStringLiteral("peak resident memory %1 MB").arg(peak / (1024 * 1024))));
    }
};

TARNWELL_TEST_MAIN(FanwickServiceMemoryTest)
#include "FanwickServiceMemoryTest.moc"
