#include "TdsScenario.h"

#include "support/TestMain.h"

#include <QTcpSocket>

using namespace Tarnwell::Testing;

Q_DECLARE_METATYPE(Tarnwell::Testing::TdsColumn)

class TdsScenarioTest : public QObject
{
    Q_OBJECT

private slots:
    void badScenariosNameThePlace_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");
        QTest::newRow("not json") << QByteArray("{") << QStringLiteral("scenario: not JSON");
        QTest::newRow("unknown key") << QByteArray(R"({"prot": 1})") << QStringLiteral("scenario: unknown key \"prot\"");
        QTest::newRow("bad encryption") << QByteArray(R"({"encryption": "maybe"})")
                                        << QStringLiteral("encryption: expected off, on, notSupported or required");
        QTest::newRow("bad type") << QByteArray(R"({"batches": [{"text": "q", "response": [{"rows": {"columns": [{"type": "inty"}]}}]}]})")
                                  << QStringLiteral("batches[0].response[0].rows.columns[0].type: unknown type \"inty\"");
        QTest::newRow("value out of range")
            << QByteArray(R"({"batches": [{"text": "q", "response": [{"rows": {"columns": [{"name": "b", "type": "tinyint"}], "rows": [[300]]}}]}]})")
            << QStringLiteral("batches[0].response[0]: column \"b\": integer out of range");
        QTest::newRow("short row")
            << QByteArray(R"({"batches": [{"text": "q", "response": [{"rows": {"columns": [{"type": "int"}, {"type": "int"}], "rows": [[1]]}}]}]})")
            << QStringLiteral("batches[0].response[0].rows.rows[0]: a row needs one value per column");
        QTest::newRow("bad date")
            << QByteArray(R"({"batches": [{"text": "q", "response": [{"rows": {"columns": [{"type": "date"}], "rows": [["31.12.2024"]]}}]}]})")
            << QStringLiteral("batches[0].response[0].rows.rows[0][0]: expected a date yyyy-mm-dd");
        QTest::newRow("repeated rows without a count")
            << QByteArray(R"({"batches": [{"text": "q", "response": [{"repeatedRows": {"rows": {"columns": [{"type": "int"}]}}}]}]})")
            << QStringLiteral("batches[0].response[0].repeatedRows: needs \"rows\" and \"times\"");
        QTest::newRow("repeated rows a negative number of times")
            << QByteArray(R"({"batches": [{"text": "q", "response": [{"repeatedRows": {"rows": {"columns": [{"type": "int"}]}, "times": -1}}]}]})")
            << QStringLiteral("batches[0].response[0].repeatedRows.times: expected a count");
        QTest::newRow("unknown step") << QByteArray(R"({"batches": [{"text": "q", "response": [{"sleep": 1}]}]})")
                                      << QStringLiteral("batches[0].response[0]: unknown step \"sleep\"");
    }

    void badScenariosNameThePlace()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        try {
            TdsScenario::parse(json);
            QFAIL("no error");
        } catch (const std::runtime_error &error) {
            QVERIFY2(QString::fromUtf8(error.what()).startsWith(message), error.what());
        }
    }

    void scenarioValuesTakeTheirTextForms_data()
    {
        QTest::addColumn<TdsColumn>("column");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Tarnwell::Sql::SqlValue>("expected");
        using namespace Tarnwell::Sql;
        QTest::newRow("decimal") << TdsColumn::decimal({}, 10, 4) << QByteArray(R"("-12.3400")")
                                 << SqlValue(SqlDecimal{true, 123400, 4});
        QTest::newRow("time") << TdsColumn::time({}) << QByteArray(R"("01:02:03.5")") << SqlValue(SqlTime{37235000000});
        QTest::newRow("datetimeoffset") << TdsColumn::dateTimeOffset({}) << QByteArray(R"("2024-02-29T01:00:00-01:30")")
                                        << SqlValue(SqlDateTimeOffset{QDate(2024, 2, 29), 36000000000, -90});
        QTest::newRow("bytes") << TdsColumn::varBinary({}, 4) << QByteArray(R"("0x00ff")")
                               << SqlValue(SqlBytes{QByteArray::fromHex("00ff")});
        QTest::newRow("null") << TdsColumn::integer({}) << QByteArray("null") << SqlValue(SqlNull{});
    }

    void scenarioValuesTakeTheirTextForms()
    {
        QFETCH(TdsColumn, column);
        QFETCH(QByteArray, json);
        QFETCH(Tarnwell::Sql::SqlValue, expected);
        QVERIFY(scenarioValue(column, json).value() == expected);
    }

    void aScenarioConfiguresTheServer()
    {
        TdsScenario scenario = TdsScenario::parse(R"({
            // comments are allowed
            "port": 0,
            "encryption": "notSupported",
            "certificate": "trusted",
            "databases": ["Sales"],
            "logins": [{"user": "u", "password": "p"}],
            "batches": [{"text": "q", "match": "contains", "times": 1, "response": [{"rowsAffected": 7}]},
                        {"text": "many", "response": [{"repeatedRows": {"rows": {"columns": [{"type": "int"}], "rows": [[1]]}, "times": 3}}]}],
        })");
        TdsTestServer server;
        scenario.apply(server);
        server.start(scenario.port());
        QVERIFY(server.port() != 0);
        QVERIFY(QFile::exists(scenario.certificateFolder() + QStringLiteral("/ca.pem")));
        QTcpSocket socket;
        socket.connectToHost(server.host(), server.port());
        QVERIFY(socket.waitForConnected(5000));
        // PRELOGIN with ENCRYPTION only; the answer says not supported.
        const QByteArray prelogin = QByteArray::fromHex("1201000f000000000100060001ff02");
        socket.write(prelogin);
        QTRY_VERIFY(socket.bytesAvailable() >= 8 || socket.waitForReadyRead(100));
        const QByteArray answer = socket.readAll();
        QVERIFY(answer.size() > 8);
        QTRY_COMPARE(server.prelogins().size(), 1);
        QCOMPARE(server.prelogins().first().encryption, quint8(2));
    }
};

TARNWELL_TEST_MAIN(TdsScenarioTest)
#include "TdsScenarioTest.moc"
