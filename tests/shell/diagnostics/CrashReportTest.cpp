#include "shell/diagnostics/CrashReport.h"

#include "core/Errors.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "support/TestMain.h"

#include <QTemporaryDir>
#include <QRegularExpression>

using Tarnwell::Core::Diagnostics::DiagnosticLog;
using Tarnwell::Desktop::Diagnostics::CrashReport;

class CrashReportTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qunsetenv("TARNWELL_DIAGNOSTICS");
        QVERIFY(!DiagnosticLog::IsOn());
    }

    void hasTheLinesInOrder_data()
    {
        QTest::addColumn<bool>("keepsGoing");
        QTest::addColumn<QString>("where");
        QTest::newRow("kept going") << true << QStringLiteral("Where: the screen's thread; the app kept going");
        QTest::newRow("had to close") << false << QStringLiteral("Where: a background thread; the app had to close");
    }

    void hasTheLinesInOrder()
    {
        QFETCH(bool, keepsGoing);
        QFETCH(QString, where);
        const QDateTime when(QDate(2026, 4, 4), QTime(13, 5, 9), Qt::OffsetFromUTC, 2 * 3600);
        const Tarnwell::Core::InvalidOperationException error(QStringLiteral("The list is gone."));
        const QString report = CrashReport::Build(QStringLiteral("Tarnwell SQL Fanwick"), error, when, keepsGoing);

        QVERIFY(report.endsWith(QStringLiteral("\r\n")));
        QVERIFY(!report.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
        const QStringList lines = report.chopped(2).split(QStringLiteral("\r\n"));
        QVERIFY(lines.size() >= 8);
        QCOMPARE(lines[0], QStringLiteral("Tarnwell SQL Fanwick 1.0.0"));
        QCOMPARE(lines[1], QStringLiteral("When: 2026-04-04 13:05:09 +02:00"));
        QVERIFY2(QRegularExpression(QStringLiteral("^System: .+ \\((X64|X86|Arm64|Arm|\\w+)\\), Qt 6\\.\\d+\\.\\d+, \\w+ \\d+"))
                     .match(lines[2])
                     .hasMatch(),
                 qPrintable(lines[2]));
        QCOMPARE(lines[3], where);
        QCOMPARE(lines[4], QStringLiteral("Diagnostics log: off"));
        QCOMPARE(lines[5], QStringLiteral("Support: support@tarnwell.com"));
        QCOMPARE(lines[6], QString());
        QCOMPARE(lines[7], QStringLiteral("Tarnwell::Core::InvalidOperationException: The list is gone."));
        QCOMPARE(lines.mid(7).join(QStringLiteral("\r\n")), DiagnosticLog::Describe(error));
    }

    void namesTheOpenLog()
    {
        QTemporaryDir folder;
        const std::optional<QString> path = DiagnosticLog::TurnOn(folder.path());
        QVERIFY(path);
        const QString report = CrashReport::Build(QStringLiteral("T"), std::runtime_error("x"), QDateTime::currentDateTime(), true);
        DiagnosticLog::TurnOff();
        QVERIFY2(report.contains(QStringLiteral("\r\nDiagnostics log: ") + *path + QStringLiteral("\r\n")), qPrintable(report));
    }

    void writesNegativeOffsets_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << QStringLiteral("+00:00");
        QTest::newRow("west") << -(5 * 3600 + 30 * 60) << QStringLiteral("-05:30");
        QTest::newRow("east") << 13 * 3600 + 45 * 60 << QStringLiteral("+13:45");
    }

    void writesNegativeOffsets()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(CrashReport::OffsetText(seconds), text);
        const QDateTime when(QDate(2025, 12, 31), QTime(23, 59, 59), Qt::OffsetFromUTC, seconds);
        QCOMPARE(CrashReport::TimeText(when), QStringLiteral("2025-12-31 23:59:59 ") + text);
    }

    void isScrubbed()
    {
        const Tarnwell::Core::InvalidOperationException error(
            QStringLiteral("Request failed with Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.sig"));
        const QString report = CrashReport::Build(QStringLiteral("T"), error, QDateTime::currentDateTime(), false);
        QVERIFY(!report.contains(QStringLiteral("eyJhbGci")));
        QVERIFY(report.contains(QStringLiteral("***")));
    }
};

TARNWELL_TEST_MAIN(CrashReportTest)
#include "CrashReportTest.moc"
