// Parallel run throughput and memory, end to end over TLS against loopback TDS servers:
// - 320 databases whose one batch takes 50 ms on the server, at 1, 4 and 32 databases at
//   a time: databases per second (the speed-up from 1 to 32 is printed at the end); at 32
//   also with the server certificate checked against a trust file sized like a system
//   store (the system's bundle with the test authority added, named by SSL_CERT_FILE);
// - the same 320 databases through `xargs -P 32 bsqldb` (FreeTDS, one process per
//   database), with and without the certificate check, when bsqldb is installed;
// - one database returning 1,000,000 rows: the run service keeping 1,000 of them against
//   the client reading every row by itself;
// - one run on 32 databases that hits every cap (1,500 messages, 120 result sets of 1,100
//   rows, 1,000 rows kept per set): time and the process's peak resident memory, after the
//   same run keeping no rows.
// The servers are the tests' loopback TDS server program (tarnwell-tds-server), one process
// per server, so the process's peak resident memory and CPU time are the client's alone.
#include <QtGlobal>

#if __has_include("support/tds/TdsTestServer.h") && defined(TARNWELL_TDS_SERVER)

#include "core/ISecretStore.h"
#include "runner/FanwickService.h"
#include "sql/SqlPasswords.h"
#include "sql/SqlService.h"
#include "sql/tds/SqlCommand.h"
#include "sql/tds/SqlConnection.h"
#include "sql/tds/SqlConnectionStringBuilder.h"
#include "sql/tds/SqlDataReader.h"
#include "support/AwaitTask.h"
#include "support/tls/TestCertificates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <boost/json.hpp>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace json = boost::json;
using namespace Tarnwell;
using namespace Tarnwell::Fanwick;
using Sql::SqlSignIn;
using Sql::SqlTarget;

namespace {

constexpr int Servers = 8;
constexpr int Databases = 320;
constexpr int BatchMilliseconds = 50;
constexpr int CapDatabases = 32;
constexpr int MillionBlock = 1000;
constexpr int MillionRepeats = 1000;
const char *const Password = "bench-password";
// Where Debian keeps the system's trusted authorities as one bundle.
const char *const SystemBundle = "/etc/ssl/certs/ca-certificates.crt";

class NoStore final : public Core::ISecretStore
{
public:
    std::optional<Core::SecretText> Get(const QString &) override { return std::nullopt; }
    void Set(const QString &, const Core::SecretText &) override {}
    bool Remove(const QString &) override { return false; }
};

// One tarnwell-tds-server process, stopped when this goes.
class ServerProcess
{
public:
    explicit ServerProcess(const QString &scenario)
    {
        m_process.setProgram(QStringLiteral(TARNWELL_TDS_SERVER));
        m_process.setArguments({scenario});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            throw std::runtime_error("the test server did not start");
        QByteArray output;
        while (!output.endsWith('\n')) {
            if (!m_process.waitForReadyRead(30000))
                throw std::runtime_error("the test server did not say where it listens");
            output += m_process.readAllStandardOutput();
        }
        const QList<QByteArray> words = output.trimmed().split(' ');
        if (words.size() != 3 || words[0] != "listening")
            throw std::runtime_error("the test server said something else than where it listens");
        m_port = words[2].toUShort();
    }
    ~ServerProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        const QByteArray errors = m_process.readAllStandardError().trimmed();
        if (!errors.isEmpty())
            std::fprintf(stderr, "test server: %s\n", errors.left(2000).constData());
    }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    quint16 port() const { return m_port; }

    // User and system time so far, from /proc.
    double cpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(m_process.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = stat.readAll();
        // The fields after the command name, which is in parentheses and may hold blanks.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return 0;
        return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

json::object column(const char *name, const char *type, int length = 0, bool nullable = true)
{
    json::object made{{"name", name}, {"type", type}};
    if (length > 0)
        made["length"] = length;
    if (!nullable)
        made["nullable"] = false;
    return made;
}

json::object step(const char *kind, json::value value)
{
    return json::object{{kind, std::move(value)}};
}

json::object batch(const char *text, json::array response)
{
    return json::object{{"text", text}, {"response", std::move(response)}};
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// The servers and the password memory, made once for the whole program.
struct Fixture {
    Fixture()
        : passwords(std::make_shared<NoStore>())
    {
        writeTrustFile();
        const QString scenario = writeScenario();
        for (int i = 0; i < Servers; ++i) {
            servers.push_back(std::make_unique<ServerProcess>(scenario));
            passwords.Set(name(i), QStringLiteral("bench"), Core::SecretText(Password), false);
        }
        writeFreeTdsConfig();
    }

    // Every server presents a certificate of the test authority, so the same servers serve
    // the runs that check it and the runs that do not.
    QString writeScenario()
    {
        const Testing::TestCertificate &leaf = certificates.certificate(Testing::TestCertificateKind::Trusted);
        const json::object one{{"columns", json::array{column("n", "int")}}, {"rows", json::array{json::array{1}}}};

        json::array capped;
        for (int i = 0; i < 1500; ++i)
            capped.push_back(step("info", json::object{{"number", 0},
                                                       {"text", utf8(QStringLiteral("Progress note %1 of the nightly maintenance script.").arg(i))}}));
        json::array wideRows;
        for (int r = 0; r < 1100; ++r)
            wideRows.push_back(json::array{r, utf8(QStringLiteral("Customer number %1").arg(r))});
        const json::object wide{{"columns", json::array{column("id", "int"), column("name", "nvarchar", 40)}}, {"rows", wideRows}};
        for (int s = 0; s < 120; ++s)
            capped.push_back(step("rows", wide));

        json::array narrowRows;
        for (int r = 0; r < MillionBlock; ++r)
            narrowRows.push_back(json::array{r, std::int64_t(r) * 1000003, utf8(QStringLiteral("C-%1").arg(r, 6, 10, QLatin1Char('0')))});
        const json::object narrow{
            {"columns", json::array{column("id", "int", 0, false), column("amount", "bigint"), column("code", "nvarchar", 16)}},
            {"rows", narrowRows}};

        const json::object scenario{
            {"encryption", "on"},
            {"certificate", json::object{{"certificateFile", utf8(leaf.certificatePath)}, {"keyFile", utf8(leaf.keyPath)}}},
            {"logins", json::array{json::object{{"user", "bench"}, {"password", Password}}}},
            {"batches",
             json::array{batch("EXEC dbo.Nightly", json::array{step("delay", BatchMilliseconds), step("rows", one)}),
                         batch("EXEC dbo.Everything", capped),
                         batch("SELECT million",
                               json::array{step("repeatedRows", json::object{{"rows", narrow}, {"times", MillionRepeats}})})}}};
        const QString path = folder.filePath(QStringLiteral("scenario.json"));
        QFile file(path);
        const std::string text = json::serialize(scenario);
        const QByteArray bytes = QByteArray::fromStdString(text);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            throw std::runtime_error("the scenario could not be written");
        return path;
    }

    // The system's bundle and the test authority in one file that the client's system trust
    // store reads (SSL_CERT_FILE), so checking costs what it costs against a real store.
    void writeTrustFile()
    {
        QFile bundle(QString::fromLatin1(SystemBundle));
        QByteArray pem;
        if (bundle.open(QIODevice::ReadOnly))
            pem = bundle.readAll();
        systemCertificates = int(pem.count("-----BEGIN CERTIFICATE-----"));
        pem += certificates.authority().certificatePem;
        trustFile = folder.filePath(QStringLiteral("trust.pem"));
        QFile file(trustFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(pem) != pem.size())
            throw std::runtime_error("the trust file could not be written");
        file.close();
        qputenv("SSL_CERT_FILE", trustFile.toLocal8Bit());
    }

    // One entry per server for bsqldb: s0..s7 without a check, v0..v7 checking the certificate
    // and its name against the same trust file.
    void writeFreeTdsConfig()
    {
        QString text = QStringLiteral("[global]\n  tds version = 7.4\n  client charset = UTF-8\n");
        for (int i = 0; i < Servers; ++i) {
            const auto port = servers[std::size_t(i)]->port();
            text += QStringLiteral("[s%1]\n  host = 127.0.0.1\n  port = %2\n  encryption = require\n").arg(i).arg(port);
            text += QStringLiteral("[v%1]\n  host = 127.0.0.1\n  port = %2\n  encryption = require\n"
                                   "  ca file = %3\n  check certificate hostname = yes\n")
                        .arg(i)
                        .arg(port)
                        .arg(trustFile);
        }
        freeTdsConfig = folder.filePath(QStringLiteral("freetds.conf"));
        QFile file(freeTdsConfig);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("the FreeTDS configuration could not be written");
        file.write(text.toUtf8());
    }

    QString name(int server) const { return QStringLiteral("127.0.0.1,%1").arg(servers[std::size_t(server)]->port()); }

    double serversCpuSeconds() const
    {
        double sum = 0;
        for (const auto &server : servers)
            sum += server->cpuSeconds();
        return sum;
    }

    SharedList<SqlTarget> targets(int count, bool checked = false) const
    {
        std::vector<SqlTarget> all;
        for (int i = 0; i < count; ++i)
            all.emplace_back(name(i % Servers), QStringLiteral("Shop%1").arg(i), SqlSignIn::SqlLogin,
                             !checked, QStringLiteral("bench"));
        return SharedList<SqlTarget>(std::move(all));
    }

    QTemporaryDir folder;
    Testing::TestCertificates certificates;
    QString trustFile;
    QString freeTdsConfig;
    int systemCertificates = 0;
    Sql::SqlPasswords passwords;
    std::vector<std::unique_ptr<ServerProcess>> servers;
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

// Heap bytes in use, over every arena.
double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

double processCpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Best rate of each case by name, for the comparisons printed at the end.
std::map<QString, double> &rates()
{
    static std::map<QString, double> all;
    return all;
}

void noteRate(benchmark::State &state, const QString &name, double rate)
{
    double &best = rates()[name];
    best = std::max(best, rate);
    state.counters["databases_per_second"] = rate;
}

// Arguments: databases at a time; 1 to check the server certificate.
void BM_Run320Databases(benchmark::State &state)
{
    const int atATime = int(state.range(0));
    const bool checked = state.range(1) != 0;
    const SharedList<SqlTarget> targets = fixture().targets(Databases, checked);
    const RunOptions options = RunOptions().WithAtATime(atATime);
    double seconds = 0;
    double best = 0;
    double databaseMilliseconds = 0;
    const double cpu = processCpuSeconds(RUSAGE_SELF);
    const double serversCpu = fixture().serversCpuSeconds();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const RunResult result = runOnce(targets, QStringLiteral("EXEC dbo.Nightly"), options);
        const double once = double(timer.nsecsElapsed()) / 1e9;
        seconds += once;
        best = std::max(best, double(Databases) / once);
        if (result.Succeeded() != Databases)
            state.SkipWithError("not every database succeeded");
        for (const DatabaseRun &database : result.Databases())
            databaseMilliseconds += double(database.Milliseconds());
    }
    noteRate(state, QStringLiteral("%1%2").arg(checked ? "checked " : "").arg(atATime), best);
    state.counters["mean_databases_per_second"] = double(Databases) * double(state.iterations()) / seconds;
    const double runs = double(Databases) * double(state.iterations());
    state.counters["client_cpu_ms_per_database"] = (processCpuSeconds(RUSAGE_SELF) - cpu) * 1000 / runs;
    state.counters["servers_cpu_ms_per_database"] = (fixture().serversCpuSeconds() - serversCpu) * 1000 / runs;
    // From before the connection opens to the outcome; the rest of a slot's time is the gap
    // between one database ending and the next starting.
    state.counters["mean_database_ms"] = databaseMilliseconds / runs;
    state.counters["trust_file_certificates"] = fixture().systemCertificates + 1;
}

// What a DBA would run instead: one bsqldb process per database, 32 at a time.
// Argument: 1 to check the server certificate and its name.
void BM_BsqldbLoop320Databases(benchmark::State &state)
{
    const bool checked = state.range(0) != 0;
    const QString bsqldb = QStandardPaths::findExecutable(QStringLiteral("bsqldb"));
    if (bsqldb.isEmpty()) {
        state.SkipWithError("bsqldb is not installed (freetds-bin)");
        return;
    }
    Fixture &made = fixture();
    const QString script = made.folder.filePath(QStringLiteral("nightly.sql"));
    {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("the script could not be written");
        file.write("EXEC dbo.Nightly\n");
    }
    QByteArray lines;
    for (int i = 0; i < Databases; ++i)
        lines += QStringLiteral("-S %1%2 -D Shop%3\n").arg(checked ? "v" : "s").arg(i % Servers).arg(i).toUtf8();
    double best = 0;
    const double cpu = processCpuSeconds(RUSAGE_CHILDREN);
    for (auto _ : state) {
        QProcess loop;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FREETDSCONF"), made.freeTdsConfig);
        loop.setProcessEnvironment(environment);
        loop.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        loop.start(QStringLiteral("xargs"), {QStringLiteral("-P"), QStringLiteral("32"), QStringLiteral("-L"), QStringLiteral("1"),
                                             bsqldb, QStringLiteral("-U"), QStringLiteral("bench"), QStringLiteral("-P"),
                                             QString::fromLatin1(Password), QStringLiteral("-i"), script});
        loop.write(lines);
        loop.closeWriteChannel();
        // The servers answer from their own threads while this one waits.
        const bool finished = loop.waitForFinished(600000);
        const double once = double(timer.nsecsElapsed()) / 1e9;
        if (!finished || loop.exitCode() != 0) {
            state.SkipWithError(qPrintable(QStringLiteral("the bsqldb loop failed: ") +
                                           QString::fromLocal8Bit(loop.readAllStandardError().left(400))));
            return;
        }
        best = std::max(best, double(Databases) / once);
    }
    noteRate(state, QStringLiteral("%1bsqldb").arg(checked ? "checked " : ""), best);
    state.counters["children_cpu_ms_per_database"] =
        (processCpuSeconds(RUSAGE_CHILDREN) - cpu) * 1000 / (double(Databases) * double(state.iterations()));
}

// One database returning 1,000,000 rows. Argument 0: the client alone reads and decodes
// every row; 1: the run service keeps 1,000 of them (MaxRows) and reads past the rest.
void BM_MillionRows(benchmark::State &state)
{
    const bool service = state.range(0) != 0;
    Fixture &made = fixture();
    const SharedList<SqlTarget> target = made.targets(1);
    const qint64 expected = qint64(MillionBlock) * MillionRepeats;
    double best = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        qint64 rows = 0;
        if (service) {
            const RunResult result =
                runOnce(target, QStringLiteral("SELECT million"), RunOptions().WithAtATime(1).WithMaxRows(1000));
            const DatabaseRun &database = result.Databases()[0];
            if (database.ResultSets().size() == 1 && database.ResultSets()[0].Rows().size() == 1000)
                rows = database.ResultSets()[0].TotalRows();
        } else {
            Sql::Tds::SqlConnectionStringBuilder settings;
            settings.setDataSource(made.name(0));
            settings.setTrustServerCertificate(true);
            Sql::Tds::SqlConnection connection(settings);
            connection.setCredential({QStringLiteral("bench"), Core::SecretText(Password)});
            auto read = [](Sql::Tds::SqlConnection &on) -> QCoro::Task<qint64> {
                co_await on.openAsync();
                Sql::Tds::SqlCommand command(on, QStringLiteral("SELECT million"));
                command.setCommandTimeout(0);
                auto reader = co_await command.executeReaderAsync();
                qint64 count = 0;
                std::size_t touched = 0;
                for (;;) {
                    const std::optional<bool> buffered = reader->readBuffered();
                    bool more = buffered.value_or(false);
                    if (!buffered)
                        more = co_await reader->readAsync();
                    if (!more)
                        break;
                    ++count;
                    for (const Sql::SqlValue &value : reader->values())
                        touched += value.index();
                }
                co_await reader->closeAsync();
                benchmark::DoNotOptimize(touched);
                co_return count;
            };
            rows = Testing::awaitTask(read(connection), 600000);
        }
        const double once = double(timer.nsecsElapsed()) / 1e9;
        if (rows != expected)
            state.SkipWithError("not every row was read");
        best = std::max(best, double(expected) / once);
    }
    rates()[service ? QStringLiteral("million service") : QStringLiteral("million client")] = best;
    state.counters["rows_per_second"] = best;
}

// Argument: rows kept per result set. With 0 the run keeps no rows at all, which shows what
// the transport (both ends of 32 connections) takes apart from the kept rows; it runs first,
// as the peak only grows.
void BM_RunHittingEveryCap(benchmark::State &state)
{
    // What the run keeping no rows holds, taken from the run keeping rows, leaves the rows.
    static double heldWithoutRows = 0;
    const SharedList<SqlTarget> targets = fixture().targets(CapDatabases);
    const RunOptions options = RunOptions().WithAtATime(32).WithMaxRows(std::int32_t(state.range(0)));
    const long before = peakResidentKilobytes();
    std::size_t keptCells = 0;
    double held = 0;
    for (auto _ : state) {
        const double heapBefore = heapInUse();
        const RunResult result = runOnce(targets, QStringLiteral("EXEC dbo.Everything"), options);
        held = heapInUse() - heapBefore;
        keptCells = 0;
        for (const DatabaseRun &database : result.Databases()) {
            if (database.ResultSets().size() != 100 || database.Messages().size() != 1002)
                state.SkipWithError("the caps were not met");
            for (const RunResultSet &set : database.ResultSets())
                keptCells += set.Rows().size() * set.Columns().size();
        }
    }
    if (keptCells == 0)
        heldWithoutRows = held;
    state.counters["kept_cells"] = double(keptCells);
    state.counters["result_heap_mb"] = held / 1048576.0;
    if (keptCells > 0)
        state.counters["bytes_per_kept_cell"] = (held - heldWithoutRows) / double(keptCells);
    state.counters["peak_rss_mb_before"] = double(before) / 1024.0;
    state.counters["peak_rss_mb"] = double(peakResidentKilobytes()) / 1024.0;
}

}

BENCHMARK(BM_Run320Databases)->Args({1, 0})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Run320Databases)->Args({4, 0})->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// Checked and unchecked runs and the shell loop take turns, so a change in the machine's load
// touches them alike.
BENCHMARK(BM_Run320Databases)->Args({32, 0})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Run320Databases)->Args({32, 1})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BsqldbLoop320Databases)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BsqldbLoop320Databases)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Run320Databases)->Args({32, 1})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Run320Databases)->Args({32, 0})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BsqldbLoop320Databases)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MillionRows)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MillionRows)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MillionRows)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MillionRows)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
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
    const auto &best = rates();
    auto ratio = [&best](const char *what, const QString &over, const QString &under) {
        if (best.count(over) && best.count(under) && best.at(under) > 0)
            std::printf("%s: %.2fx (%.1f against %.1f)\n", what, best.at(over) / best.at(under), best.at(over),
                        best.at(under));
    };
    ratio("Speed-up from 1 to 32 databases at a time", QStringLiteral("32"), QStringLiteral("1"));
    ratio("Checked certificate against no check, 32 at a time", QStringLiteral("checked 32"), QStringLiteral("32"));
    ratio("Run against the bsqldb loop, both checking the certificate", QStringLiteral("checked 32"),
          QStringLiteral("checked bsqldb"));
    ratio("Run against the bsqldb loop, neither checking", QStringLiteral("32"), QStringLiteral("bsqldb"));
    ratio("Run service keeping 1,000 of 1,000,000 rows against the client reading them all",
          QStringLiteral("million service"), QStringLiteral("million client"));
    return 0;
}

#else

#include <cstdio>

int main()
{
    std::puts("FanwickServiceBench needs the loopback TDS test server program: configure with TARNWELL_TESTS=ON.");
    return 0;
}

#endif
