#include "support/TestMain.h"

#include "support/AwaitTask.h"
#include "TdsFailure.h"
#include "support/TaskOutcome.h"
#include "TdsTokenText.h"
#include "core/Errors.h"
#include "sql/tds/Session.h"
#include "sql/tds/SqlCommand.h"
#include "sql/tds/SqlConnection.h"
#include "sql/tds/SqlDataReader.h"
#include "sql/tds/SqlException.h"
#include "sql/tds/SqlTransaction.h"
#include "support/tds/TdsTestServer.h"
#include "support/tls/TestCertificates.h"

#include <QElapsedTimer>

using namespace Tarnwell;
using namespace Tarnwell::Sql;
using namespace Tarnwell::Sql::Tds;
using namespace Tarnwell::Testing;

namespace {

// Every row of every result set of a reply, described, with "|" between result sets.
QCoro::Task<QStringList> readAll(SqlDataReader &reader)
{
    QStringList out;
    do {
        QStringList names;
        for (int i = 0; i < reader.fieldCount(); ++i)
            names << reader.name(i) + QLatin1Char(':') + reader.dataTypeName(i);
        out << QStringLiteral("SET ") + names.join(QLatin1Char(','));
        for (;;) {
            // Bound first: a co_await used directly as a condition leaks the frame with GCC 12.
            const bool read = co_await reader.readAsync();
            if (!read)
                break;
            QStringList cells;
            for (const SqlValue &value : reader.values())
                cells << TdsTokenText::describe(value);
            out << cells.join(QLatin1Char('|'));
        }
        const bool more = co_await reader.nextResultAsync();
        if (!more)
            break;
    } while (true);
    co_return out;
}

// Reads the current result set buffered-first, as the run service does: the first
// column of each row into numbers, each text checked against its number; the waits counted.
QCoro::Task<int> readBufferedFirst(SqlDataReader &reader, QList<int> &numbers, int &wrongTexts)
{
    int waits = 0;
    for (;;) {
        const std::optional<bool> buffered = reader.readBuffered();
        bool read = buffered.value_or(false);
        if (!buffered) {
            ++waits;
            read = co_await reader.readAsync();
        }
        if (!read)
            break;
        const int n = int(std::get<std::int64_t>(reader.value(0)));
        numbers << n;
        if (std::get<QString>(reader.value(1)) != QString(50 * n + 1, QLatin1Char('a' + n)))
            ++wrongTexts;
    }
    co_return waits;
}

const QString StopAfterTwoRows = QStringLiteral("SELECT slow");

}

class TdsCommandTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestCertificates> m_certificates;
    std::unique_ptr<TdsTestServer> m_server;
    std::unique_ptr<SqlConnection> m_connection;

    QStringList query(const QString &text)
    {
        SqlCommand command(*m_connection, text);
        auto reader = Testing::awaitTask(command.executeReaderAsync());
        const QStringList rows = Testing::awaitTask(readAll(*reader));
        Testing::awaitTask(reader->closeAsync());
        return rows;
    }

    void assertStillUsable()
    {
        QVERIFY(m_connection->isOpen());
        QCOMPARE(query(QStringLiteral("SELECT ping")), (QStringList{"SET n:int", "int:1"}));
    }

private slots:
    void initTestCase() { m_certificates = std::make_unique<TestCertificates>(); }

    void init()
    {
        m_server = std::make_unique<TdsTestServer>();
        m_server->setTlsContext(m_certificates->serverContext(TestCertificateKind::Trusted));
        m_server->addBatch(QStringLiteral("SELECT ping"), TdsResponse().rows({{TdsColumn::integer(QStringLiteral("n"))}, {{1}}}));
        m_server->start();
        SqlConnectionStringBuilder settings;
        settings.setDataSource(QStringLiteral("localhost,%1").arg(m_server->port()));
        settings.setInitialCatalog(QStringLiteral("Sales"));
        m_connection = std::make_unique<SqlConnection>(settings);
        m_connection->setExtraCertificateAuthorities(m_certificates->authority().certificatePath);
        m_connection->setCredential({QStringLiteral("app"), Core::SecretText("pw")});
        Testing::awaitTask(m_connection->openAsync());
    }

    void cleanup()
    {
        QVERIFY(m_server->protocolErrors().isEmpty());
        m_connection.reset();
        m_server.reset();
    }

    void everyType_data()
    {
        QTest::addColumn<bool>("nullBitmap");
        QTest::addColumn<int>("chunk");
        QTest::newRow("ROW, whole PLP values") << false << 8000;
        QTest::newRow("NBCROW, three-byte PLP chunks") << true << 3;
    }

    void everyType()
    {
        QFETCH(bool, nullBitmap);
        QFETCH(int, chunk);
        const QDate day(2024, 1, 31);
        TdsResultSet set;
        set.nullBitmapRows = nullBitmap;
        set.plpChunkSize = chunk;
        set.columns = {TdsColumn::tinyInt("ti"), TdsColumn::smallInt("si"), TdsColumn::integer("i").notNull(),
                       TdsColumn::bigInt("bi"), TdsColumn::bit("b"), TdsColumn::decimal("d", 38, 4),
                       TdsColumn::numeric("n", 9, 2), TdsColumn::smallMoney("sm"), TdsColumn::money("m").notNull(),
                       TdsColumn::real("r"), TdsColumn::floating("f"), TdsColumn::date("dt"), TdsColumn::time("t", 7),
                       TdsColumn::smallDateTime("sdt"), TdsColumn::dateTime("dtm"), TdsColumn::dateTime2("dt2", 3),
                       TdsColumn::dateTimeOffset("dto", 7), TdsColumn::uniqueIdentifier("g"), TdsColumn::character("c", 4),
                       TdsColumn::varChar("vc", 20), TdsColumn::nChar("nc", 3), TdsColumn::nVarChar("nv", 20),
                       TdsColumn::varChar("vmax", TdsColumn::Max), TdsColumn::nVarChar("nmax", TdsColumn::Max),
                       TdsColumn::binary("bin", 3), TdsColumn::varBinary("vb", 10), TdsColumn::varBinary("vbmax", TdsColumn::Max),
                       TdsColumn::text("tx"), TdsColumn::nText("ntx"), TdsColumn::image("img"), TdsColumn::xml("x"),
                       TdsColumn::sqlVariant("v"), TdsColumn::udt("u", "hierarchyid")};
        set.rows = {
            {255, -2, 7, std::int64_t(1) << 40, true, TdsValue::decimal("-1234.5678"), TdsValue::decimal("1.50"),
             TdsValue::decimal("-1.2345"), TdsValue::decimal("922337203685477.5807"), 0.5f, 0.1,
             TdsValue::date(day), TdsValue::time(QTime(1, 2, 3)), TdsValue::dateTime(day, QTime(10, 15)),
             TdsValue::dateTime(day, QTime(10, 15, 30, 500)), TdsValue::dateTime(day, QTime(10, 15, 30, 123)),
             TdsValue::dateTimeOffset(day, QTime(10, 15, 30), 120), QUuid(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")),
             QStringLiteral("ab"), QString::fromUtf8("café €"), QStringLiteral("x"), QString::fromUtf8("ünï😀"),
             QString(5000, QLatin1Char('v')), QString::fromUtf8("long ✓ text"), QByteArray("\x01\x02", 2), QByteArray("\xff", 1),
             QByteArray(3000, 'z'), QStringLiteral("old text"), QStringLiteral("old ntext"), QByteArray("img"),
             QStringLiteral("<a>1</a>"), TdsValue::variant(TdsColumn::decimal({}, 5, 2), TdsValue::decimal("1.25").value()),
             QByteArray("\x58", 1)},
            {nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
        m_server->addBatch(QStringLiteral("SELECT everything"), TdsResponse().rows(set));

        const QStringList rows = query(QStringLiteral("SELECT everything"));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0],
                 QStringLiteral("SET ti:tinyint,si:smallint,i:int,bi:bigint,b:bit,d:decimal,n:numeric,sm:smallmoney,m:money,"
                                "r:real,f:float,dt:date,t:time,sdt:smalldatetime,dtm:datetime,dt2:datetime2,dto:datetimeoffset,"
                                "g:uniqueidentifier,c:char,vc:varchar,nc:nchar,nv:nvarchar,vmax:varchar,nmax:nvarchar,bin:binary,"
                                "vb:varbinary,vbmax:varbinary,tx:text,ntx:ntext,img:image,x:xml,v:sql_variant,u:hierarchyid"));
        const QStringList cells = rows[1].split(QLatin1Char('|'));
        const qint64 second = 10000000;
        const QStringList expected{
            "int:255", "int:-2", "int:7", "int:1099511627776", "bool:1", "dec:-1234.5678", "dec:1.50", "dec:-1.2345",
            "dec:922337203685477.5807", "float:0.5", "double:0.10000000000000001", "dt:2024-01-31+0",
            QStringLiteral("time:%1").arg(3723 * second), QStringLiteral("dt:2024-01-31+%1").arg(36900 * second),
            QStringLiteral("dt:2024-01-31+%1").arg(36930 * second + second / 2),
            QStringLiteral("dt:2024-01-31+%1").arg(36930 * second + 1230000),
            QStringLiteral("dto:2024-01-31+%1@120").arg(36930 * second), "guid:6f9619ff-8b86-d011-b42d-00c04fc964ff",
            "str:ab  ", QString::fromUtf8("str:café €"), "str:x  ", QString::fromUtf8("str:ünï😀"),
            QStringLiteral("str:") + QString(5000, QLatin1Char('v')), QString::fromUtf8("str:long ✓ text"), "bytes:010200",
            "bytes:ff", QStringLiteral("bytes:") + QString::fromLatin1(QByteArray(3000, 'z').toHex()), "str:old text",
            "str:old ntext", "bytes:696d67", "str:<a>1</a>", "dec:1.25", "raw:58"};
        QCOMPARE(cells.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QCOMPARE(cells[i], expected[i]);
        QCOMPARE(rows[2].count(QStringLiteral("null")), 31); // all but the two NOT NULL columns
    }

    void resultSetsMessagesAndCounts()
    {
        TdsResultSet first{{TdsColumn::integer("a")}, {{1}, {2}}};
        TdsResultSet second{{TdsColumn::nVarChar("b", 10)}, {{QStringLiteral("x")}}};
        TdsResultSet empty{{TdsColumn::integer("c")}, {}};
        m_server->addBatch(QStringLiteral("batch"), TdsResponse()
                                                        .info(0, QStringLiteral("starting"), 1)
                                                        .rows(first)
                                                        .rowsAffected(3)
                                                        .done()
                                                        .info(0, QStringLiteral("between"), 4)
                                                        .rows(empty)
                                                        .rows(second)
                                                        .rowsAffected(1));
        QSignalSpy infos(m_connection.get(), &SqlConnection::infoMessage);
        SqlCommand command(*m_connection, QStringLiteral("batch"));
        QSignalSpy completed(&command, &SqlCommand::statementCompleted);
        auto reader = Testing::awaitTask(command.executeReaderAsync());
        QCOMPARE(Testing::awaitTask(readAll(*reader)),
                 (QStringList{"SET a:int", "int:1", "int:2", "SET c:int", "SET b:nvarchar", "str:x"}));
        Testing::awaitTask(reader->closeAsync());
        QCOMPARE(reader->recordsAffected(), 4);
        QList<qint64> counts;
        for (const auto &signal : completed)
            counts << signal.at(0).toLongLong();
        QCOMPARE(counts, (QList<qint64>{2, 3, 0, 1, 1}));
        QCOMPARE(infos.size(), 2);
        const auto firstInfo = infos.at(0).at(0).value<SqlErrors>();
        QCOMPARE(firstInfo.first().message, QStringLiteral("starting"));
        QCOMPARE(infos.at(1).at(0).value<SqlErrors>().first().lineNumber, 4);
    }

    void statementWithoutColumnsGivesNoResultSet()
    {
        m_server->addBatch(QStringLiteral("UPDATE t"), TdsResponse().rowsAffected(12));
        SqlCommand command(*m_connection, QStringLiteral("UPDATE t"));
        auto reader = Testing::awaitTask(command.executeReaderAsync());
        QCOMPARE(reader->fieldCount(), 0);
        QVERIFY(!Testing::awaitTask(reader->readAsync()));
        QVERIFY(!Testing::awaitTask(reader->nextResultAsync()));
        QCOMPARE(reader->recordsAffected(), 12);
        SqlCommand again(*m_connection, QStringLiteral("UPDATE t"));
        QCOMPARE(Testing::awaitTask(again.executeNonQueryAsync()), 12);
    }

    void errorsCarryNumberLineAndProcedure()
    {
        m_server->addBatch(QStringLiteral("failing"), TdsResponse()
                                                          .rows({{TdsColumn::integer("a")}, {{1}}})
                                                          .info(0, QStringLiteral("before"))
                                                          .error(547, QStringLiteral("The INSERT statement conflicted."), 16, 2,
                                                                 QStringLiteral("usp_add"), 0)
                                                          .error(3621, QStringLiteral("The statement has been terminated."), 16, 2)
                                                          .info(0, QStringLiteral("after"))
                                                          .rows({{TdsColumn::integer("b")}, {{2}}}));
        QSignalSpy infos(m_connection.get(), &SqlConnection::infoMessage);
        SqlCommand command(*m_connection, QStringLiteral("failing"));
        auto reader = Testing::awaitTask(command.executeReaderAsync());
        QVERIFY(Testing::awaitTask(reader->readAsync()));
        QVERIFY(!Testing::awaitTask(reader->readAsync()));
        const auto failure = sqlFailure(failureOf(reader->nextResultAsync()));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), SqlFailure::Server);
        QCOMPARE(failure->number(), std::optional<int>(547));
        QCOMPARE(failure->errors().size(), 2);
        const SqlError &error = failure->errors().first();
        QCOMPARE(error.lineNumber, 2);
        QCOMPARE(error.procedure, QStringLiteral("usp_add"));
        QCOMPARE(error.severity, 16);
        QCOMPARE(failure->message(), QStringLiteral("The INSERT statement conflicted.\nThe statement has been terminated."));
        QCOMPARE(infos.size(), 2); // informational messages went to the event, not the exception
        QVERIFY(reader->isClosed());
        assertStillUsable();
    }

    void errorBeforeAnyResultFailsTheExecute()
    {
        m_server->addBatch(QStringLiteral("SELECT * FROM nowhere"),
                           TdsResponse().error(208, QStringLiteral("Invalid object name 'nowhere'."), 16, 1));
        SqlCommand command(*m_connection, QStringLiteral("SELECT * FROM nowhere"));
        const auto failure = sqlFailure(failureOf(command.executeReaderAsync()));
        QVERIFY(failure);
        QCOMPARE(failure->number(), std::optional<int>(208));
        QCOMPARE(failure->errors().first().lineNumber, 1);
        assertStillUsable();
    }

    void rowsPastACapAreSkipped()
    {
        TdsResultSet big{{TdsColumn::integer("n"), TdsColumn::nVarChar("pad", TdsColumn::Max)}, {}};
        for (int i = 0; i < 2000; ++i)
            big.rows.append({i, QString(100, QLatin1Char('p'))});
        m_server->addBatch(QStringLiteral("SELECT big"), TdsResponse().rows(big).rows({{TdsColumn::integer("z")}, {{9}}}));
        SqlCommand command(*m_connection, QStringLiteral("SELECT big"));
        auto reader = Testing::awaitTask(command.executeReaderAsync());
        for (int i = 0; i < 10; ++i) {
            QVERIFY(Testing::awaitTask(reader->readAsync()));
            QCOMPARE(std::get<std::int64_t>(reader->value(0)), i);
        }
        QCOMPARE(Testing::awaitTask(reader->skipRowsAsync()), 1990);
        QVERIFY(!Testing::awaitTask(reader->readAsync()));
        QVERIFY(Testing::awaitTask(reader->nextResultAsync()));
        QVERIFY(Testing::awaitTask(reader->readAsync()));
        QCOMPARE(std::get<std::int64_t>(reader->value(0)), 9);
        Testing::awaitTask(reader->closeAsync());
    }

    void bufferedRowsAreReadWithoutWaiting()
    {
        // Many rows to a packet, values split across packets, then an error after the rows.
        TdsResultSet block{{TdsColumn::integer("n").notNull(), TdsColumn::nVarChar("text", 400)}, {}};
        for (int n = 0; n < 7; ++n)
            block.rows.append({n, QString(50 * n + 1, QLatin1Char('a' + n))});
        m_server->addBatch(QStringLiteral("SELECT many"),
                           TdsResponse().repeatedRows(block, 3000).error(50000, QStringLiteral("after the rows")));
        SqlCommand command(*m_connection, QStringLiteral("SELECT many"));
        auto reader = Testing::awaitTask(command.executeReaderAsync());
        QList<int> numbers;
        int wrongTexts = 0;
        const int waits = Testing::awaitTask(readBufferedFirst(*reader, numbers, wrongTexts));
        QCOMPARE(numbers.size(), 21000);
        for (qsizetype i = 0; i < numbers.size(); ++i)
            QCOMPARE(numbers[i], int(i % 7));
        QCOMPARE(wrongTexts, 0);
        QVERIFY2(waits < 2000, qPrintable(QString::number(waits))); // a wait per packet at most, not per row
        QCOMPARE(reader->readBuffered(), std::optional<bool>(false));
        try {
            Testing::awaitTask(reader->closeAsync());
            QFAIL("the error after the rows was not reported");
        } catch (const SqlException &error) {
            QCOMPARE(error.number(), std::optional<int>(50000));
        }
        assertStillUsable();
    }

    void largeValuesArriveWhole()
    {
        // More than the socket buffers ahead, in many packets and PLP chunks.
        const QByteArray blob(3 << 20, 'b');
        TdsResultSet set{{TdsColumn::integer("n"), TdsColumn::varBinary("blob", TdsColumn::Max)}, {{1, blob}, {2, blob}}};
        set.plpChunkSize = 5000;
        m_server->addBatch(QStringLiteral("SELECT blobs"), TdsResponse().rows(set));
        SqlCommand command(*m_connection, QStringLiteral("SELECT blobs"));
        auto reader = Testing::awaitTask(command.executeReaderAsync());
        QVERIFY(Testing::awaitTask(reader->readAsync()));
        QVERIFY(std::get<SqlBytes>(reader->value(1)).bytes == blob);
        QVERIFY(Testing::awaitTask(reader->readAsync()));
        QCOMPARE(std::get<SqlBytes>(reader->value(1)).bytes.size(), blob.size());
        QVERIFY(!Testing::awaitTask(reader->readAsync()));
        Testing::awaitTask(reader->closeAsync());
    }

    // SQL Server ends the interrupted response and acknowledges in a message of its own;
    // older servers end the response with the acknowledging DONE. Both must work.
    void attentionShapes_data()
    {
        QTest::addColumn<bool>("oneDone");
        QTest::newRow("acknowledgement in a message of its own") << false;
        QTest::newRow("acknowledgement ends the response") << true;
    }

    void stopSendsAttentionAndKeepsTheConnection_data() { attentionShapes_data(); }

    void stopSendsAttentionAndKeepsTheConnection()
    {
        QFETCH(bool, oneDone);
        m_server->setAttentionInOneDone(oneDone);
        m_server->addBatch(StopAfterTwoRows, TdsResponse().rowsWithoutDone({{TdsColumn::integer("n")}, {{1}, {2}}}).waitForAttention().done());
        SqlCommand command(*m_connection, StopAfterTwoRows);
        std::stop_source stop;
        auto reader = Testing::awaitTask(command.executeReaderAsync(stop.get_token()));
        QVERIFY(Testing::awaitTask(reader->readAsync(stop.get_token())));
        QVERIFY(Testing::awaitTask(reader->readAsync(stop.get_token())));
        QTimer::singleShot(100, [&] { stop.request_stop(); });
        QVERIFY(isCancellation(failureOf(reader->readAsync(stop.get_token()))));
        QCOMPARE(m_server->attentionCount(), 1);
        assertStillUsable();
    }

    void timeoutSendsAttention_data() { attentionShapes_data(); }

    void timeoutSendsAttention()
    {
        QFETCH(bool, oneDone);
        m_server->setAttentionInOneDone(oneDone);
        m_server->addBatch(QStringLiteral("WAITFOR DELAY '00:01'"), TdsResponse().waitForAttention().done());
        SqlCommand command(*m_connection, QStringLiteral("WAITFOR DELAY '00:01'"));
        command.setCommandTimeout(1);
        QElapsedTimer clock;
        clock.start();
        const auto failure = sqlFailure(failureOf(command.executeReaderAsync()));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), SqlFailure::Timeout);
        QVERIFY(!failure->number());
        QVERIFY2(failure->message().contains(QStringLiteral("1 seconds")), qPrintable(failure->message()));
        QVERIFY(clock.elapsed() >= 900 && clock.elapsed() < 10000);
        QCOMPARE(m_server->attentionCount(), 1);
        assertStillUsable();
    }

    void unansweredAttentionGivesTheConnectionUp()
    {
        m_server->setIgnoreAttention(true);
        m_server->addBatch(QStringLiteral("hang"), TdsResponse().waitForAttention().done());
        SqlCommand command(*m_connection, QStringLiteral("hang"));
        std::stop_source stop;
        QTimer::singleShot(100, [&] { stop.request_stop(); });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(isCancellation(failureOf(command.executeReaderAsync(stop.get_token()))));
        QVERIFY(clock.elapsed() < Session::AttentionMilliseconds + 5000);
        QVERIFY(!m_connection->isOpen());
        SqlCommand next(*m_connection, QStringLiteral("SELECT ping"));
        Core::InvalidOperationException notOpen(QString{});
        QVERIFY(failureOf(next.executeReaderAsync()));
    }

    void droppedReaderIsCancelledByTheNextCommand_data() { attentionShapes_data(); }

    void droppedReaderIsCancelledByTheNextCommand()
    {
        QFETCH(bool, oneDone);
        m_server->setAttentionInOneDone(oneDone);
        m_server->addBatch(StopAfterTwoRows, TdsResponse().rowsWithoutDone({{TdsColumn::integer("n")}, {{1}, {2}}}).waitForAttention().done());
        {
            SqlCommand command(*m_connection, StopAfterTwoRows);
            auto reader = Testing::awaitTask(command.executeReaderAsync());
            QVERIFY(Testing::awaitTask(reader->readAsync()));
        }
        assertStillUsable();
        QCOMPARE(m_server->attentionCount(), 1);
    }

    // A batch longer than the granted packet size goes out in packets of that size; the
    // server drops a connection whose packets are longer.
    void batchesKeepToTheGrantedPacketSize()
    {
        m_server->setGrantedPacketSize(512);
        SqlConnectionStringBuilder settings;
        settings.setDataSource(QStringLiteral("localhost,%1").arg(m_server->port()));
        SqlConnection connection(settings);
        connection.setExtraCertificateAuthorities(m_certificates->authority().certificatePath);
        connection.setCredential({QStringLiteral("app"), Core::SecretText("pw")});
        Testing::awaitTask(connection.openAsync());
        QCOMPARE(m_server->logins().last().packetSize, 8000u);
        const QString text = QStringLiteral("SELECT ping -- ") + QString(1000, QLatin1Char('x'));
        m_server->addBatch(text, TdsResponse().rowsAffected(3));
        SqlCommand command(connection, text);
        QCOMPARE(Testing::awaitTask(command.executeNonQueryAsync()), qint64(3));
        QCOMPARE(m_server->batchTexts().last(), text);
        QVERIFY(m_server->protocolErrors().isEmpty());
    }

    void transactionsCarryTheirDescriptor()
    {
        m_server->addBatch(QStringLiteral("INSERT t"), TdsResponse().rowsAffected(1));
        auto transaction = Testing::awaitTask(m_connection->beginTransactionAsync());
        QVERIFY(transaction->isActive());
        QVERIFY(transaction->descriptor() != 0);
        Core::InvalidOperationException twice(QString{});
        QVERIFY(failureOf(m_connection->beginTransactionAsync()));
        SqlCommand command(*m_connection, QStringLiteral("INSERT t"), transaction.get());
        QCOMPARE(Testing::awaitTask(command.executeNonQueryAsync()), 1);
        const TdsBatchRecord batch = m_server->batches().last();
        QVERIFY(batch.hasTransactionHeader);
        QVERIFY(batch.inTransaction);
        QVERIFY(batch.descriptorMatches);
        QCOMPARE(batch.transactionDescriptor, transaction->descriptor());
        Testing::awaitTask(transaction->commitAsync());
        QVERIFY(!transaction->isActive());
        QVERIFY(failureOf(transaction->commitAsync()));
        const auto requests = m_server->transactionRequests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].kind, TdsTransactionRequestKind::Begin);
        QCOMPARE(requests[1].kind, TdsTransactionRequestKind::Commit);
        QVERIFY(requests[1].descriptorMatches);
        QVERIFY(!m_server->sessions().first().inTransaction);
        m_server->clearRecords();
        query(QStringLiteral("SELECT ping"));
        QCOMPARE(m_server->batches().last().transactionDescriptor, 0u);
    }

    void rollbackAfterACancelledBatch()
    {
        m_server->addBatch(StopAfterTwoRows, TdsResponse().rowsWithoutDone({{TdsColumn::integer("n")}, {{1}, {2}}}).waitForAttention().done());
        auto transaction = Testing::awaitTask(m_connection->beginTransactionAsync());
        SqlCommand command(*m_connection, StopAfterTwoRows, transaction.get());
        std::stop_source stop;
        QTimer::singleShot(100, [&] { stop.request_stop(); });
        auto run = [&]() -> QCoro::Task<void> {
            auto reader = co_await command.executeReaderAsync(stop.get_token());
            for (;;) {
                const bool read = co_await reader->readAsync(stop.get_token());
                if (!read)
                    break;
            }
        };
        QVERIFY(isCancellation(failureOf(run())));
        QVERIFY(transaction->isActive());
        Testing::awaitTask(transaction->rollbackAsync());
        QVERIFY(!transaction->isActive());
        QCOMPARE(m_server->transactionRequests().last().kind, TdsTransactionRequestKind::Rollback);
        QVERIFY(!m_server->sessions().first().inTransaction);
        assertStillUsable();
    }

    void transactionEndedByTheServer()
    {
        m_server->addBatch(QStringLiteral("fails and rolls back"),
                           TdsResponse().error(1205, QStringLiteral("Transaction was deadlocked."), 13, 3).rollbackTransaction());
        auto transaction = Testing::awaitTask(m_connection->beginTransactionAsync());
        SqlCommand command(*m_connection, QStringLiteral("fails and rolls back"), transaction.get());
        const auto failure = sqlFailure(failureOf(command.executeNonQueryAsync()));
        QVERIFY(failure);
        QCOMPARE(failure->number(), std::optional<int>(1205));
        QVERIFY(!transaction->isActive());
        QVERIFY(failureOf(transaction->rollbackAsync()));
        SqlCommand afterwards(*m_connection, QStringLiteral("SELECT ping"), transaction.get());
        QVERIFY(failureOf(afterwards.executeReaderAsync()));
        assertStillUsable();
    }

    void droppedTransactionIsRolledBackFirst()
    {
        {
            auto transaction = Testing::awaitTask(m_connection->beginTransactionAsync());
            QVERIFY(transaction->isActive());
        }
        assertStillUsable();
        auto requests = m_server->transactionRequests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].kind, TdsTransactionRequestKind::Rollback);
        QCOMPARE(m_server->batches().last().transactionDescriptor, 0u);

        // A new transaction may begin while a dropped one still waits for its rollback.
        {
            auto dropped = Testing::awaitTask(m_connection->beginTransactionAsync());
        }
        auto next = Testing::awaitTask(m_connection->beginTransactionAsync());
        QVERIFY(next->isActive());
        requests = m_server->transactionRequests();
        QCOMPARE(requests.size(), 5);
        QCOMPARE(requests[3].kind, TdsTransactionRequestKind::Rollback);
        QCOMPARE(requests[4].kind, TdsTransactionRequestKind::Begin);
        QCOMPARE(requests[4].transactionDescriptor, 0u);
    }

    void abruptCloseFailsAndClosesTheConnection()
    {
        m_server->addBatch(QStringLiteral("crash"), TdsResponse().rowsWithoutDone({{TdsColumn::integer("n")}, {{1}}}).close());
        SqlCommand command(*m_connection, QStringLiteral("crash"));
        auto run = [&]() -> QCoro::Task<QStringList> {
            auto reader = co_await command.executeReaderAsync();
            co_return co_await readAll(*reader);
        };
        const auto failure = sqlFailure(failureOf(run()));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), SqlFailure::Network);
        QVERIFY(!m_connection->isOpen());
    }

    void severeErrorThenCloseKeepsTheServersWords()
    {
        m_server->addBatch(QStringLiteral("KILL me"), TdsResponse()
                                                          .error(596, QStringLiteral("Cannot continue the execution because the session is in the kill state."), 21, 1)
                                                          .close());
        SqlCommand command(*m_connection, QStringLiteral("KILL me"));
        const auto failure = sqlFailure(failureOf(command.executeNonQueryAsync()));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), SqlFailure::Server);
        QCOMPARE(failure->number(), std::optional<int>(596));
        QVERIFY(failure->inner());
        QVERIFY(!m_connection->isOpen());
    }

    void longBatchTextSpansPackets()
    {
        QString text = QStringLiteral("SELECT '") + QString(60000, QLatin1Char('x')) + QStringLiteral("' AS long_one");
        m_server->addBatch([](const QString &t) { return t.startsWith(QStringLiteral("SELECT 'xxx")); },
                           TdsResponse().rowsAffected(0));
        SqlCommand command(*m_connection, text);
        Testing::awaitTask(command.executeNonQueryAsync());
        QCOMPARE(m_server->batchTexts().last(), text);
    }

    void busyConnectionRefusesASecondCommand()
    {
        m_server->addBatch(StopAfterTwoRows, TdsResponse().rowsWithoutDone({{TdsColumn::integer("n")}, {{1}, {2}}}).waitForAttention().done());
        SqlCommand first(*m_connection, StopAfterTwoRows);
        auto reader = Testing::awaitTask(first.executeReaderAsync());
        SqlCommand second(*m_connection, QStringLiteral("SELECT ping"));
        bool refused = false;
        try {
            Testing::awaitTask(second.executeReaderAsync());
        } catch (const Core::InvalidOperationException &) {
            refused = true;
        }
        QVERIFY(refused);
        reader.reset();
        assertStillUsable();
    }

    void malformedReplyFailsAsProtocolError()
    {
        m_server->addBatch(QStringLiteral("garbled"), TdsResponse().rawTokens(QByteArray::fromHex("8101009911")));
        SqlCommand command(*m_connection, QStringLiteral("garbled"));
        const auto failure = sqlFailure(failureOf(command.executeReaderAsync()));
        QVERIFY(failure);
        QCOMPARE(failure->kind(), SqlFailure::Protocol);
        QVERIFY(!m_connection->isOpen());
    }

    void closedConnectionRefusesCommands()
    {
        m_connection->close();
        SqlCommand command(*m_connection, QStringLiteral("SELECT ping"));
        bool invalid = false;
        try {
            Testing::awaitTask(command.executeReaderAsync());
        } catch (const Core::InvalidOperationException &) {
            invalid = true;
        }
        QVERIFY(invalid);
    }
};

TARNWELL_TEST_MAIN(TdsCommandTest)
#include "TdsCommandTest.moc"
