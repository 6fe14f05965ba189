// Cross-check of the loopback TDS server with an independent client: FreeTDS tsql
// (TDS 7.4) logs in to tarnwell-tds-server and reads result sets of every type; what it
// prints must be the scripted rows.

#include "CrossCheckServer.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QByteArray readSource(const char *name)
{
    return CrossCheckServer::readSource(QFINDTESTDATA(name));
}

struct Run {
    int exitCode = -1;
    QString output;
    QString errors;
};

}

class TsqlCrossCheckTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    CrossCheckServer m_server{m_dir};
    quint16 m_port = 0;
    QString m_certificates;

    bool startServer(const QString &certificate, const QString &encryption = QStringLiteral("required"))
    {
        if (!m_server.start(QFINDTESTDATA("crosscheck/scenario.json"), certificate, encryption))
            return false;
        m_port = m_server.port();
        m_certificates = QFileInfo(m_server.authorityFile()).path();
        return true;
    }

    void stopServer() { m_server.stop(); }

    Run tsql(const QString &commands, const QString &password, const QString &database, const QString &host,
             const QString &caFile = {}, const QString &encryption = QStringLiteral("require"))
    {
        QString config = QStringLiteral("[global]\n  tds version = 7.4\n[cross]\n  host = %1\n  port = %2\n"
                                        "  encryption = %3\n")
                             .arg(host)
                             .arg(m_port)
                             .arg(encryption);
        if (!caFile.isEmpty())
            config += QStringLiteral("  ca file = %1\n").arg(caFile);
        const QString configPath = m_dir.filePath(QStringLiteral("freetds.conf"));
        QFile file(configPath);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(config.toUtf8());
        file.close();

        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FREETDSCONF"), configPath);
        environment.insert(QStringLiteral("TDSVER"), QStringLiteral("7.4"));
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.remove(QStringLiteral("TDSDUMP"));
        client.setProcessEnvironment(environment);
        QStringList arguments = {QStringLiteral("-S"), QStringLiteral("cross"), QStringLiteral("-U"), QStringLiteral("tester"),
                                 QStringLiteral("-P"), password};
        if (!database.isEmpty())
            arguments << QStringLiteral("-D") << database;
        client.start(qEnvironmentVariable("TARNWELL_TSQL", QStringLiteral("tsql")), arguments);
        client.write(commands.toUtf8());
        client.closeWriteChannel();
        Run run;
        if (!client.waitForFinished(30000)) {
            client.kill();
            client.waitForFinished();
        }
        run.exitCode = client.exitCode();
        // Drop the prompts ("1> 2> ") that tsql writes before each line it reads.
        static const QRegularExpression Prompts(QStringLiteral("(\\d+> )+"));
        run.output = QString::fromUtf8(client.readAllStandardOutput()).remove(Prompts);
        run.errors = QString::fromUtf8(client.readAllStandardError());
        return run;
    }

    static QString resultLines(const QString &output)
    {
        QStringList lines = output.split(QLatin1Char('\n'));
        // tsql's own banner lines come first.
        while (!lines.isEmpty() && (lines.first().startsWith(QLatin1String("locale")) || lines.first().startsWith(QLatin1String("using default"))))
            lines.removeFirst();
        return lines.join(QLatin1Char('\n'));
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TARNWELL_TDS_SERVER"))
            QSKIP("run through CTest, which names the server program");
        QVERIFY(m_dir.isValid());
    }

    void cleanup() { stopServer(); }

    void tsqlReadsEveryTypeOverTls()
    {
        QVERIFY(startServer(QStringLiteral("selfSigned")));
        const Run run = tsql(QStringLiteral("SELECT numbers\ngo\nSELECT dates\ngo\nSELECT strings\ngo\nSELECT legacy\ngo\n"
                                            "SELECT nbc\ngo\nSELECT error\ngo\nexit\n"),
                             QStringLiteral("Secret-1"), QStringLiteral("Sales"), QStringLiteral("127.0.0.1"));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(resultLines(run.output), QString::fromUtf8(readSource("crosscheck/expected-tsql.txt")));
        QVERIFY2(run.errors.contains(QStringLiteral("before the error")), qPrintable(run.errors));
        QVERIFY2(run.errors.contains(QStringLiteral("Msg 547 (severity 16, state 0) from TARNWELLTEST, Procedure usp_thing Line 7:")),
                 qPrintable(run.errors));
        QVERIFY2(run.errors.contains(QStringLiteral("\"The statement conflicted.\"")), qPrintable(run.errors));
    }

    // A server whose setting is off answers ON to tsql, which asks for encryption, and the
    // whole session runs over TLS.
    // tsql's "off" sends ENCRYPT_OFF: the server answers OFF and encrypts the login only.
    void tsqlReadsFromAnOffServer_data()
    {
        QTest::addColumn<QString>("clientEncryption");
        QTest::newRow("tsql requires encryption") << QStringLiteral("require");
        QTest::newRow("tsql requests encryption") << QStringLiteral("request");
        QTest::newRow("tsql encryption off") << QStringLiteral("off");
    }

    void tsqlReadsFromAnOffServer()
    {
        QFETCH(QString, clientEncryption);
        QVERIFY(startServer(QStringLiteral("selfSigned"), QStringLiteral("off")));
        const Run run = tsql(QStringLiteral("SELECT nbc\ngo\nexit\n"), QStringLiteral("Secret-1"), QStringLiteral("Sales"),
                             QStringLiteral("127.0.0.1"), {}, clientEncryption);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.output.contains(QStringLiteral("(2 rows affected)")), qPrintable(run.output));
        const QString serverErrors = m_server.stop();
        QVERIFY2(serverErrors.isEmpty(), qPrintable(serverErrors));
    }

    void tsqlSeesRefusedLogins_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("wrong password") << QStringLiteral("wrong") << QStringLiteral("Sales")
                                        << QStringList{QStringLiteral("Msg 18456 (severity 14, state 1)"),
                                                       QStringLiteral("Login failed for user 'tester'.")};
        QTest::newRow("unknown database")
            << QStringLiteral("Secret-1") << QStringLiteral("Nowhere")
            << QStringList{QStringLiteral("Msg 4060 (severity 11, state 1)"),
                           QStringLiteral("Cannot open database \"Nowhere\" requested by the login. The login failed."),
                           QStringLiteral("Msg 18456 (severity 14, state 1)")};
    }

    void tsqlSeesRefusedLogins()
    {
        QFETCH(QString, password);
        QFETCH(QString, database);
        QFETCH(QStringList, expected);
        QVERIFY(startServer(QStringLiteral("selfSigned")));
        const Run run = tsql(QStringLiteral("exit\n"), password, database, QStringLiteral("127.0.0.1"));
        QVERIFY(run.exitCode != 0);
        for (const QString &text : expected)
            QVERIFY2(run.errors.contains(text), qPrintable(run.errors));
    }

    void tsqlChecksTheCertificate_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("signed by the test authority") << QStringLiteral("trusted") << true;
        QTest::newRow("for another name") << QStringLiteral("wrongName") << false;
        QTest::newRow("expired") << QStringLiteral("expired") << false;
        QTest::newRow("self-signed") << QStringLiteral("selfSigned") << false;
    }

    void tsqlChecksTheCertificate()
    {
        QFETCH(QString, certificate);
        QFETCH(bool, accepted);
        QVERIFY(startServer(certificate));
        const Run run = tsql(QStringLiteral("SELECT nbc\ngo\nexit\n"), QStringLiteral("Secret-1"), {},
                             QStringLiteral("localhost"), QDir(m_certificates).filePath(QStringLiteral("ca.pem")));
        QCOMPARE(run.exitCode == 0, accepted);
        QCOMPARE(run.output.contains(QStringLiteral("(2 rows affected)")), accepted);
    }
};

TARNWELL_TEST_MAIN(TsqlCrossCheckTest)
#include "TsqlCrossCheckTest.moc"
