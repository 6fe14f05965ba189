// Cross-check of the loopback TDS server with a second independent client: pytds (a
// pure Python TDS 7.4 client) logs in over TLS, reads result sets of every type, sees
// messages, and cancels a wait and goes on with a new batch on the same connection.

#include "CrossCheckServer.h"
#include "support/TestMain.h"

#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Run {
    int exitCode = -1;
    QString output;
    QString errors;
};

}

class PytdsCrossCheckTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    CrossCheckServer m_server{m_dir};

    // check: types, messages or cancel (see crosscheck/pytds-client.py).
    Run pytds(const QString &check, bool loginOnly = false)
    {
        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
        environment.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
        client.setProcessEnvironment(environment);
        QStringList arguments = {QFINDTESTDATA("crosscheck/pytds-client.py"), check, QStringLiteral("localhost"),
                                 QString::number(m_server.port()), m_server.authorityFile()};
        if (loginOnly)
            arguments << QStringLiteral("login-only");
        client.start(qEnvironmentVariable("TARNWELL_PYTHON", QStringLiteral("python3")), arguments);
        Run run;
        if (!client.waitForFinished(60000)) {
            client.kill();
            client.waitForFinished();
        }
        run.exitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
        run.output = QString::fromUtf8(client.readAllStandardOutput());
        run.errors = QString::fromUtf8(client.readAllStandardError());
        return run;
    }

    void verifyServerSawNoErrors()
    {
        const QString errors = m_server.stop();
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("TARNWELL_TDS_SERVER"))
            QSKIP("run through CTest, which names the server program");
        QVERIFY(m_dir.isValid());
    }

    void cleanup() { m_server.stop(); }

    // Server setting, and whether pytds asks for TLS for the login only (ENCRYPT_OFF) or
    // for the whole session (ENCRYPT_ON).
    void pytdsReadsEveryTypeOverTls_data()
    {
        QTest::addColumn<QString>("encryption");
        QTest::addColumn<bool>("loginOnly");
        QTest::newRow("server requires, whole session") << QStringLiteral("required") << false;
        QTest::newRow("server on, whole session") << QStringLiteral("on") << false;
        QTest::newRow("server off, whole session") << QStringLiteral("off") << false;
        QTest::newRow("server off, login only") << QStringLiteral("off") << true;
    }

    void pytdsReadsEveryTypeOverTls()
    {
        QFETCH(QString, encryption);
        QFETCH(bool, loginOnly);
        QVERIFY(m_server.start(QFINDTESTDATA("crosscheck/scenario.json"), QStringLiteral("trusted"), encryption));
        const Run run = pytds(QStringLiteral("types"), loginOnly);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(run.output, QString::fromUtf8(CrossCheckServer::readSource(QFINDTESTDATA("crosscheck/expected-pytds.txt"))));
        verifyServerSawNoErrors();
    }

    void pytdsSeesMessages()
    {
        QVERIFY(m_server.start(QFINDTESTDATA("crosscheck/scenario.json"), QStringLiteral("trusted")));
        const Run run = pytds(QStringLiteral("messages"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(run.output, QStringLiteral("IntegrityError 547 severity 16 state 0 line 7 procedure usp_thing: The statement conflicted.\n"
                                            "message 0: before the error\n"
                                            "message 547: The statement conflicted.\n"));
        verifyServerSawNoErrors();
    }

    void pytdsCancelsAWaitAndGoesOn()
    {
        QVERIFY(m_server.start(QFINDTESTDATA("crosscheck/scenario.json"), QStringLiteral("trusted")));
        const Run run = pytds(QStringLiteral("cancel"));
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(run.output, QStringLiteral("timed out\ncolumns a,b,c\nrow int:1|NULL|int:3\nrow NULL|str:'x'|NULL\n"));
        verifyServerSawNoErrors();
    }

    void pytdsRefusesAnUntrustedCertificate()
    {
        QVERIFY(m_server.start(QFINDTESTDATA("crosscheck/scenario.json"), QStringLiteral("wrongName")));
        const Run run = pytds(QStringLiteral("messages"));
        QVERIFY(run.exitCode != 0);
        QVERIFY(run.output.isEmpty());
    }
};

TARNWELL_TEST_MAIN(PytdsCrossCheckTest)
#include "PytdsCrossCheckTest.moc"
