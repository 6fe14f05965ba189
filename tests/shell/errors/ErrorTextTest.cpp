#include "core/Errors.h"
#include "core/http/HttpClient.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "shell/errors/ErrorText.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <stdexcept>

using Tarnwell::Core::Http::HttpRequestException;
using Tarnwell::Core::InvalidOperationException;
using Tarnwell::Core::Diagnostics::DiagnosticLog;
using Tarnwell::Desktop::Errors::ErrorText;

namespace {

const QString AddressSentenceEnd = QStringLiteral(". Add it under the vault's Networking, or use an allowed network.");
const QString NetworkSentence = QStringLiteral(
    "The vault's firewall blocks your network. Add your address under the vault's Networking, or use an allowed network.");

QString firewallMessage(const QString &addressLine)
{
    return QStringLiteral("Operation returned an invalid status code 'Forbidden'\r\n"
                          "Status: 403 (Forbidden)\r\n"
                          "ErrorCode: ForbiddenByFirewall\r\n"
                          "\r\n"
                          "Content:\r\n"
                          "{\"error\":{\"code\":\"Forbidden\",\"message\":\"Client address is not authorized\"}}\r\n") +
           addressLine + QStringLiteral("\r\nHeaders: ...");
}

}

class ErrorTextTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { DiagnosticLog::TurnOff(); }
    void cleanup() { DiagnosticLog::TurnOff(); }

    void plainErrorsKeepTheirWholeMessage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("one line") << QStringLiteral("The list name is taken.");
        QTest::newRow("several lines") << QStringLiteral("First line.\r\n  Second line.\nThird");
        QTest::newRow("firewall words") << firewallMessage(QStringLiteral("   Client address: 10.1.2.3"));
    }

    void plainErrorsKeepTheirWholeMessage()
    {
        QFETCH(QString, message);
        QCOMPARE(ErrorText::Short(InvalidOperationException(message)), message);
        QCOMPARE(ErrorText::Short(std::runtime_error(message.toStdString())), message);
        // A request that never got an answer is no Azure answer either.
        QCOMPARE(ErrorText::Short(HttpRequestException(message)), message);
    }

    void azureFailures_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("first line, CR LF")
            << QStringLiteral("  Resource Graph query failed (400): BadRequest: bad query \r\nSecond line\r\n")
            << QStringLiteral("Resource Graph query failed (400): BadRequest: bad query");
        QTest::newRow("empty first line") << QStringLiteral("\r\nSecond line") << QString();
        QTest::newRow("firewall with address")
            << firewallMessage(QStringLiteral("        Client address: 203.0.113.7  "))
            << QStringLiteral("The vault's firewall blocks your address 203.0.113.7") + AddressSentenceEnd;
        QTest::newRow("firewall, first of two addresses")
            << firewallMessage(QStringLiteral("Client address:198.51.100.1\r\nClient address: 198.51.100.2"))
            << QStringLiteral("The vault's firewall blocks your address 198.51.100.1") + AddressSentenceEnd;
        QTest::newRow("firewall without address") << firewallMessage(QStringLiteral("Other: x")) << NetworkSentence;
        QTest::newRow("firewall, label in lower case")
            << firewallMessage(QStringLiteral("  client address: 203.0.113.7")) << NetworkSentence;
        QTest::newRow("firewall, label inside a line")
            << firewallMessage(QStringLiteral("  The Client address: 203.0.113.7")) << NetworkSentence;
        QTest::newRow("marker in lower case")
            << QStringLiteral("Forbidden\r\nErrorCode: forbiddenbyfirewall\r\nClient address: 203.0.113.7")
            << QStringLiteral("Forbidden");
    }

    void azureFailures()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorText::Short(HttpRequestException(message, 403)), shown);
        QCOMPARE(ErrorText::Short(std::make_exception_ptr(HttpRequestException(message, 403))), shown);
    }

    void caughtExceptionsOfAnyKind()
    {
        QCOMPARE(ErrorText::Short(std::exception_ptr()), QString());
        QCOMPARE(ErrorText::Short(std::make_exception_ptr(std::logic_error("Broken."))), QStringLiteral("Broken."));
        QCOMPARE(ErrorText::Short(std::make_exception_ptr(42)), QStringLiteral("Unknown error."));
    }

    void logsTheExceptionFirst()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const std::optional<QString> path = DiagnosticLog::TurnOn(folder.path());
        QVERIFY(path);

        QCOMPARE(ErrorText::Short(InvalidOperationException(QStringLiteral("Nothing to run.\nSecond"))),
                 QStringLiteral("Nothing to run.\nSecond"));
        ErrorText::Short(HttpRequestException(QStringLiteral("Query failed (500)\r\nmore"), 500));
        ErrorText::Short(std::make_exception_ptr(7));
        DiagnosticLog::TurnOff();

        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(file.readAll());
        QVERIFY2(log.contains(QStringLiteral(
                     "Z [Screen] What the screen shows failed: Tarnwell::Core::InvalidOperationException: Nothing to run.")),
                 qPrintable(log));
        QVERIFY(log.contains(QStringLiteral(
            "Z [Screen] What the screen shows failed: Tarnwell::Core::Http::HttpRequestException: Query failed (500)")));
        QVERIFY(log.contains(QStringLiteral("Z [Screen] What the screen shows failed: Unknown error.")));
    }
};

TARNWELL_TEST_MAIN(ErrorTextTest)
#include "ErrorTextTest.moc"
