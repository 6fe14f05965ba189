// Reading one large result set: 2,000,000 rows from the tests' loopback TDS server, in a
// narrow shape (int, bigint, nvarchar(16)) and a 15-column mixed shape, read to the end
// by this client over TLS and, in the same run, by a small FreeTDS db-lib program
// (bench/dblib) over TLS and without it. Our client always encrypts, so its figure
// without TLS is the decoder alone: the same packets fed from memory, no socket.
//
//   TdsReadBench [--rows N] [--repeat N] [--only client|decoder|peer]
//
// Each figure is the best of the repeats: rows per second, the token stream's MB per
// second, and the reading thread's (or the peer process's) CPU seconds. The server runs
// in its own thread and produces the rows while they are read, from a block of 1,000
// distinct rows.
#include <QtGlobal>

#if __has_include("support/tds/TdsTestServer.h")

#include "sql/SqlValue.h"
#include "sql/tds/SqlCommand.h"
#include "sql/tds/SqlConnection.h"
#include "sql/tds/SqlConnectionStringBuilder.h"
#include "sql/tds/SqlDataReader.h"
#include "sql/tds/TokenReader.h"
#include "support/AwaitTask.h"
#include "support/tds/TdsTestServer.h"
#include "support/tds/TdsWire.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

using namespace Tarnwell;
using Sql::SqlValue;
using Testing::TdsColumn;
using Testing::TdsEncryption;
using Testing::TdsResponse;
using Testing::TdsResultSet;
using Testing::TdsRow;
using Testing::TdsTestServer;
using Testing::TdsValue;

namespace {

constexpr int BlockRows = 1000;
const char *const User = "bench";
const char *const Password = "bench-password";

struct Shape {
    QString name;
    QString query;
    TdsResultSet block;
};

Shape narrowShape()
{
    Shape shape{QStringLiteral("narrow, 3 columns"), QStringLiteral("SELECT narrow"), {}};
    shape.block.columns = {TdsColumn::integer(QStringLiteral("id")).notNull(), TdsColumn::bigInt(QStringLiteral("amount")),
                           TdsColumn::nVarChar(QStringLiteral("code"), 16)};
    for (int r = 0; r < BlockRows; ++r)
        shape.block.rows.append(TdsRow{r, std::int64_t(r) * 1000003, QStringLiteral("C-%1").arg(r, 6, 10, QLatin1Char('0'))});
    return shape;
}

Shape mixedShape()
{
    Shape shape{QStringLiteral("mixed, 15 columns"), QStringLiteral("SELECT mixed"), {}};
    shape.block.columns = {
        TdsColumn::integer(QStringLiteral("id")).notNull(),
        TdsColumn::bigInt(QStringLiteral("big")),
        TdsColumn::smallInt(QStringLiteral("small")),
        TdsColumn::tinyInt(QStringLiteral("tiny")),
        TdsColumn::bit(QStringLiteral("flag")),
        TdsColumn::decimal(QStringLiteral("price"), 18, 4),
        TdsColumn::money(QStringLiteral("total")),
        TdsColumn::floating(QStringLiteral("ratio")),
        TdsColumn::real(QStringLiteral("score")),
        TdsColumn::date(QStringLiteral("day")),
        TdsColumn::dateTime2(QStringLiteral("stamp")),
        TdsColumn::dateTimeOffset(QStringLiteral("seen")),
        TdsColumn::uniqueIdentifier(QStringLiteral("uid")),
        TdsColumn::varChar(QStringLiteral("label"), 40),
        TdsColumn::nVarChar(QStringLiteral("note"), 60),
    };
    const QDate day(2026, 1, 1);
    for (int r = 0; r < BlockRows; ++r) {
        const bool gap = r % 10 == 7; // a tenth of the optional cells are null
        auto orNull = [gap](TdsValue value) { return gap ? TdsValue(nullptr) : value; };
        shape.block.rows.append(TdsRow{
            r,
            orNull(std::int64_t(r) * 7919 - 500000),
            orNull(std::int64_t(r % 30000)),
            orNull(std::int64_t(r % 256)),
            orNull(r % 2 == 0),
            orNull(TdsValue::decimal(QStringLiteral("%1.%2").arg(r * 13).arg(r % 10000, 4, 10, QLatin1Char('0')))),
            orNull(TdsValue::decimal(QStringLiteral("%1.25").arg(r * 101))),
            orNull(double(r) / 7.0),
            orNull(float(r) / 3.0f),
            orNull(TdsValue::date(day.addDays(r))),
            orNull(TdsValue::dateTime(day.addDays(r % 365), QTime(r % 24, r % 60, r % 60, r % 1000))),
            orNull(TdsValue::dateTimeOffset(day.addDays(r % 365), QTime(r % 24, 30, 0), (r % 24 - 12) * 60)),
            orNull(QUuid::fromString(QStringLiteral("{%1-1111-4222-8333-444455556666}").arg(r, 8, 16, QLatin1Char('0')))),
            orNull(QStringLiteral("Label %1 for the nightly report").arg(r)),
            orNull(QStringLiteral("Nötiz %1 – mit Umlauten und Strich").arg(r)),
        });
    }
    return shape;
}

struct Figure {
    double seconds = 0;
    double cpuSeconds = 0;
    long long rows = 0;
    // The other threads of this process meanwhile: for our client, the test server producing
    // and encrypting the rows, which bounds how fast they can arrive.
    double otherCpuSeconds = -1;
};

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Touches every value so that nothing decoded is dead.
std::size_t touch(const QList<SqlValue> &values)
{
    std::size_t sum = 0;
    for (const SqlValue &value : values) {
        sum += value.index();
        if (const auto *text = std::get_if<QString>(&value))
            sum += std::size_t(text->size());
    }
    return sum;
}

std::size_t g_check = 0;

QCoro::Task<Figure> readWithClient(Sql::Tds::SqlConnection &connection, QString query)
{
    QElapsedTimer clock;
    clock.start();
    const double cpu = threadCpuSeconds();
    const double processCpu = processCpuSeconds();
    Sql::Tds::SqlCommand command(connection, query);
    command.setCommandTimeout(0);
    auto reader = co_await command.executeReaderAsync();
    Figure figure;
    for (;;) {
        // As the run service reads rows: what has arrived first, awaiting only when empty.
        const std::optional<bool> buffered = reader->readBuffered();
        bool more = buffered.value_or(false);
        if (!buffered)
            more = co_await reader->readAsync();
        if (!more)
            break;
        ++figure.rows;
        g_check += touch(reader->values());
    }
    co_await reader->closeAsync();
    figure.seconds = double(clock.nsecsElapsed()) / 1e9;
    figure.cpuSeconds = threadCpuSeconds() - cpu;
    figure.otherCpuSeconds = processCpuSeconds() - processCpu - figure.cpuSeconds;
    co_return figure;
}

// The same message the server sends, fed packet by packet from memory to the decoder.
Figure decodeFromMemory(const Shape &shape, int repetitions)
{
    const QByteArray metadata = Testing::TdsWire::columnMetadata(shape.block.columns);
    QByteArray block;
    for (const TdsRow &values : shape.block.rows)
        block += Testing::TdsWire::row(shape.block.columns, values, shape.block);
    const QByteArray done = Testing::TdsWire::doneToken(Testing::TdsWire::Done::Token, Testing::TdsWire::Done::Count, 0xC1,
                                                        std::uint64_t(BlockRows) * std::uint64_t(repetitions));
    constexpr qsizetype Room = 8000 - 8; // the payload of a full packet at the default size

    QElapsedTimer clock;
    clock.start();
    const double cpu = threadCpuSeconds();
    Sql::Tds::TokenReader reader;
    Figure figure;
    auto drain = [&] {
        Sql::Tds::Token token;
        while (reader.next(token) == Sql::Tds::TokenReader::Status::Token) {
            if (auto *row = std::get_if<Sql::Tds::RowToken>(&token)) {
                ++figure.rows;
                g_check += touch(row->values);
                reader.recycleRow(std::move(row->values)); // as the client's reader does
            }
        }
    };
    QByteArray pending = metadata;
    for (int r = 0; r < repetitions; ++r) {
        pending += block;
        qsizetype at = 0;
        for (; pending.size() - at >= Room; at += Room) {
            reader.feedView(QByteArrayView(pending).sliced(at, Room), false);
            drain();
        }
        pending.remove(0, at);
    }
    pending += done;
    reader.feedView(pending, true);
    drain();
    figure.seconds = double(clock.nsecsElapsed()) / 1e9;
    figure.cpuSeconds = threadCpuSeconds() - cpu;
    return figure;
}

std::optional<Figure> readWithPeer(const QString &configFile, const QString &entry, const QString &query)
{
#ifdef TARNWELL_DBLIB_PEER
    QProcess peer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("FREETDSCONF"), configFile);
    peer.setProcessEnvironment(environment);
    peer.start(QStringLiteral(TARNWELL_DBLIB_PEER),
               {entry, QString::fromLatin1(User), QString::fromLatin1(Password), query});
    if (!peer.waitForFinished(600000) || peer.exitCode() != 0) {
        std::fprintf(stderr, "the db-lib peer failed: %s\n", peer.readAllStandardError().constData());
        return std::nullopt;
    }
    const QString out = QString::fromLatin1(peer.readAllStandardOutput());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral(R"(rows=(\d+) columns=\d+ seconds=([\d.]+) cpu=([\d.]+))")).match(out);
    if (!match.hasMatch())
        return std::nullopt;
    return Figure{match.captured(2).toDouble(), match.captured(3).toDouble(), match.captured(1).toLongLong()};
#else
    Q_UNUSED(configFile);
    Q_UNUSED(entry);
    Q_UNUSED(query);
    return std::nullopt;
#endif
}

std::optional<Figure> best(const QList<Figure> &figures)
{
    if (figures.isEmpty())
        return std::nullopt;
    return *std::min_element(figures.begin(), figures.end(),
                             [](const Figure &a, const Figure &b) { return a.seconds < b.seconds; });
}

void print(const QString &shape, const char *reader, const char *transport, const std::optional<Figure> &figure,
           double streamBytes)
{
    if (!figure) {
        std::printf("%-18s %-24s %-16s %12s\n", qPrintable(shape), reader, transport, "not run");
        return;
    }
    std::printf("%-18s %-24s %-16s %12.0f %10.1f %10.2f %10.2f", qPrintable(shape), reader, transport,
                double(figure->rows) / figure->seconds, streamBytes / figure->seconds / 1e6, figure->seconds,
                figure->cpuSeconds);
    if (figure->otherCpuSeconds >= 0)
        std::printf(" %12.2f", figure->otherCpuSeconds);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int repetitions = 2000; // blocks of 1,000 rows
    int repeats = 3;
    QString only; // one reader alone, for profiling
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--rows"))
            repetitions = std::max(1, arguments[i + 1].toInt() / BlockRows);
        else if (arguments[i] == QLatin1String("--repeat"))
            repeats = std::max(1, arguments[i + 1].toInt());
        else if (arguments[i] == QLatin1String("--only"))
            only = arguments[i + 1];
    }

    TdsTestServer tlsServer;
    TdsTestServer plainServer;
    plainServer.setEncryption(TdsEncryption::NotSupported);
    QTemporaryDir folder;
    QFile config(folder.filePath(QStringLiteral("freetds.conf")));
    const QList<Shape> shapes{narrowShape(), mixedShape()};
    for (TdsTestServer *server : {&tlsServer, &plainServer}) {
        server->addLogin(QString::fromLatin1(User), QString::fromLatin1(Password));
        for (const Shape &shape : shapes)
            server->addBatch(shape.query, TdsResponse().repeatedRows(shape.block, repetitions));
        server->start();
    }
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    config.write(QStringLiteral("[global]\n  tds version = 7.4\n  client charset = UTF-8\n"
                                "[tls]\n  host = 127.0.0.1\n  port = %1\n  encryption = require\n"
                                "[plain]\n  host = 127.0.0.1\n  port = %2\n  encryption = off\n")
                     .arg(tlsServer.port())
                     .arg(plainServer.port())
                     .toUtf8());
    config.close();

    Sql::Tds::SqlConnectionStringBuilder settings;
    settings.setDataSource(QStringLiteral("127.0.0.1,%1").arg(tlsServer.port()));
    settings.setTrustServerCertificate(true);
    Sql::Tds::SqlConnection connection(settings);
    connection.setCredential({QString::fromLatin1(User), Core::SecretText(Password)});
    Testing::awaitTask(connection.openAsync());

    std::printf("%d rows per read, best of %d\n", repetitions * BlockRows, repeats);
    std::printf("%-18s %-24s %-16s %12s %10s %10s %10s %12s\n", "shape", "reader", "transport", "rows/s", "MB/s", "seconds",
                "cpu s", "server cpu s");
    for (const Shape &shape : shapes) {
        QByteArray block;
        for (const TdsRow &values : shape.block.rows)
            block += Testing::TdsWire::row(shape.block.columns, values, shape.block);
        const double streamBytes =
            double(Testing::TdsWire::columnMetadata(shape.block.columns).size()) + double(block.size()) * repetitions + 13;

        QList<Figure> ours, decoder, peerTls, peerPlain;
        bool peerRan = true;
        for (int i = 0; i < repeats; ++i) {
            auto runs = [&only](const char *reader) { return only.isEmpty() || only == QLatin1String(reader); };
            if (runs("client"))
                ours.append(Testing::awaitTask(readWithClient(connection, shape.query), 600000));
            if (runs("decoder"))
                decoder.append(decodeFromMemory(shape, repetitions));
            const auto tls = runs("peer") ? readWithPeer(config.fileName(), QStringLiteral("tls"), shape.query) : std::nullopt;
            const auto plain =
                runs("peer") ? readWithPeer(config.fileName(), QStringLiteral("plain"), shape.query) : std::nullopt;
            peerRan = peerRan && tls && plain;
            if (tls)
                peerTls.append(*tls);
            if (plain)
                peerPlain.append(*plain);
        }
        print(shape.name, "Tarnwell client", "TLS 1.2", best(ours), streamBytes);
        print(shape.name, "Tarnwell decoder", "memory, no TLS", best(decoder), streamBytes);
        print(shape.name, "FreeTDS db-lib peer", "TLS 1.2", peerRan ? best(peerTls) : std::nullopt, streamBytes);
        print(shape.name, "FreeTDS db-lib peer", "no TLS", peerRan ? best(peerPlain) : std::nullopt, streamBytes);
        for (const Figure &figure : ours + decoder + peerTls + peerPlain) {
            if (figure.rows != qint64(repetitions) * BlockRows) {
                std::fprintf(stderr, "a reader got %lld rows instead of %lld\n", figure.rows,
                             qint64(repetitions) * BlockRows);
                return 1;
            }
        }
    }
    std::printf("(check %zu)\n", g_check);
    return 0;
}

#else

#include <cstdio>

int main()
{
    std::puts("TdsReadBench needs the tests' support library (configure with TARNWELL_TESTS=ON).");
    return 0;
}

#endif
