#include "core/Errors.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "support/FullDisk.h"
#include "support/TempDataFolder.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Tarnwell::Core;
using Tarnwell::Core::Diagnostics::DiagnosticLog;
using Tarnwell::Testing::ChildProcess;

namespace {

const QString EntryTime = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z ");

QString childFolder()
{
    return qEnvironmentVariable("TARNWELL_TEST_FOLDER");
}

QProcessEnvironment childEnvironment(const QString &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("TARNWELL_DIAGNOSTICS"));
    environment.insert(QStringLiteral("TARNWELL_TEST_FOLDER"), folder);
    return environment;
}

// The file's lines; fails the test when it has a byte-order mark or a bare line feed.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<cannot open %1>").arg(path)};
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {QStringLiteral("<byte-order mark>")};
    if (bytes.count('\n') != bytes.count("\r\n"))
        return {QStringLiteral("<bare line feed>")};
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void touch(const QString &path, const QDateTime &modified)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("old");
    QVERIFY(file.flush());
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

QStringList logNames(const QString &folder, const QString &prefix)
{
    QStringList names;
    for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name))
        if (name.startsWith(prefix) && name.endsWith(QStringLiteral(".log")))
            names << name;
    return names;
}

// An exception that counts how often it is described.
class CountingException : public Exception
{
public:
    using Exception::Exception;
    inline static int described = 0;
    QString typeName() const override
    {
        ++described;
        return QStringLiteral("Tests::CountingException");
    }
};

template<typename Error>
std::exception_ptr captured(const Error &error)
{
    return std::make_exception_ptr(error);
}

}

// Started without an application object, as a very early first use would be.
TARNWELL_CHILD_BODY(environmentTurnsLogOn)
{
    const std::optional<QString> path = DiagnosticLog::CurrentPath();
    if (!path || !DiagnosticLog::IsOn())
        return 1;
    std::fputs(path->toUtf8().constData(), stdout);
    return 0;
}

TARNWELL_CHILD_BODY(environmentLeavesLogOff)
{
    return DiagnosticLog::IsOn() || DiagnosticLog::CurrentPath() ? 1 : 0;
}

TARNWELL_CHILD_BODY(crashCountersStartAtOne)
{
    const std::optional<QString> first = DiagnosticLog::SaveCrash(QStringLiteral("one"), childFolder());
    const std::optional<QString> second = DiagnosticLog::SaveCrash(QStringLiteral("two"), childFolder());
    if (!first || !second)
        return 1;
    return first->endsWith(QStringLiteral("-1.log")) && second->endsWith(QStringLiteral("-2.log")) ? 0 : 2;
}

TARNWELL_CHILD_BODY(failedAppendTurnsLogOff)
{
    const std::optional<QString> path = DiagnosticLog::TurnOn(childFolder());
    if (!path)
        return 1;
    // Let the file grow by a few bytes only, so the next entry hits the limit ("file too large").
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t limit = rlim_t(QFileInfo(*path).size() + 40);
    const rlimit fileSize{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
        return 2;
    DiagnosticLog::Write(QStringLiteral("Sql"), QString(400, QLatin1Char('x')));
    if (DiagnosticLog::IsOn() || DiagnosticLog::CurrentPath())
        return 3;
    DiagnosticLog::Write(QStringLiteral("Sql"), QStringLiteral("after"));
    DiagnosticLog::Error(QStringLiteral("Sql"), QStringLiteral("after"), std::runtime_error("x"));
    return DiagnosticLog::IsOn() ? 4 : 0;
}

TARNWELL_CHILD_BODY(printAppName)
{
    std::fputs(DiagnosticLog::AppName().toUtf8().constData(), stdout);
    return 0;
}

class DiagnosticLogTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString folder(const QString &name) const { return m_dir.filePath(name); }
    QString app() const { return DiagnosticLog::AppName(); }

private slots:
    void init()
    {
        DiagnosticLog::TurnOff();
        QVERIFY(m_dir.isValid());
    }

    void cleanup() { DiagnosticLog::TurnOff(); }

    void isAskedFor_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<bool>("asked");
        QTest::newRow("on with blanks") << std::optional<QString>(QStringLiteral(" On ")) << true;
        QTest::newRow("YES") << std::optional<QString>(QStringLiteral("YES")) << true;
        QTest::newRow("1") << std::optional<QString>(QStringLiteral("1")) << true;
        QTest::newRow("true with tab and line feed") << std::optional<QString>(QStringLiteral("\ttrue\n")) << true;
        QTest::newRow("0") << std::optional<QString>(QStringLiteral("0")) << false;
        QTest::newRow("off") << std::optional<QString>(QStringLiteral("off")) << false;
        QTest::newRow("empty") << std::optional<QString>(QStringLiteral("")) << false;
        QTest::newRow("blanks") << std::optional<QString>(QStringLiteral("   ")) << false;
        QTest::newRow("enabled") << std::optional<QString>(QStringLiteral("enabled")) << false;
        QTest::newRow("none") << std::optional<QString>() << false;
    }

    void isAskedFor()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(bool, asked);
        QCOMPARE(DiagnosticLog::IsAskedFor(value), asked);
    }

    void turnOnWritesHeaderThenScrubbedEntries()
    {
        const std::optional<QString> path = DiagnosticLog::TurnOn(folder(QStringLiteral("logs")));
        QVERIFY(path);
        QVERIFY(DiagnosticLog::IsOn());
        QVERIFY(DiagnosticLog::CurrentPath() == path);
        const QString pid = QString::number(QCoreApplication::applicationPid());
        const QRegularExpression name(QStringLiteral("^") + QRegularExpression::escape(app())
                                      + QStringLiteral("-\\d{8}-\\d{6}-\\d{3}-") + pid + QStringLiteral("\\.log$"));
        QVERIFY2(name.match(QFileInfo(*path).fileName()).hasMatch(), qPrintable(*path));
        QCOMPARE(QFileInfo(*path).absolutePath(), QFileInfo(folder(QStringLiteral("logs"))).absoluteFilePath());

        DiagnosticLog::Write(QStringLiteral("Sql"), QStringLiteral("Opened with Server=s1;Password=abc;"));
        DiagnosticLog::Write(QStringLiteral("Task"), QString());
        DiagnosticLog::Write(QString(), QStringLiteral("first\r\nsecond"));
        DiagnosticLog::TurnOff();
        QVERIFY(!DiagnosticLog::IsOn());
        QVERIFY(!DiagnosticLog::CurrentPath());
        DiagnosticLog::Write(QStringLiteral("Sql"), QStringLiteral("after the log was turned off"));

        const QStringList lines = readLines(*path);
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines[0], QStringLiteral("Tarnwell diagnostics log for %1 1.0.0").arg(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()));
        QVERIFY2(QRegularExpression(QStringLiteral("^Started \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d\\d:\\d\\d, process ") + pid + QLatin1Char('$'))
                     .match(lines[1]).hasMatch(),
                 qPrintable(lines[1]));
        QVERIFY2(QRegularExpression(QStringLiteral("^System: .+ \\((X64|Arm64|X86|Arm|\\w+)\\), Qt 6\\.\\d+\\.\\d+, (GCC|Clang) \\d+\\.\\d+\\.\\d+$"))
                     .match(lines[2]).hasMatch(),
                 qPrintable(lines[2]));
        QCOMPARE(lines[3], QStringLiteral("Passwords, connection strings, tokens and row values are never written here. Times are UTC."));
        auto entry = [](const QString &rest) { return QRegularExpression(QStringLiteral("^") + EntryTime + QRegularExpression::escape(rest) + QLatin1Char('$')); };
        QVERIFY2(entry(QStringLiteral("[Sql] Opened with Server=s1;Password=***;")).match(lines[4]).hasMatch(), qPrintable(lines[4]));
        QVERIFY2(entry(QStringLiteral("[Task] ")).match(lines[5]).hasMatch(), qPrintable(lines[5]));
        QVERIFY2(entry(QStringLiteral("[] first")).match(lines[6]).hasMatch(), qPrintable(lines[6]));
        QCOMPARE(lines[7], QStringLiteral("second"));
        QVERIFY2(entry(QStringLiteral("[Log] Diagnostics turned off.")).match(lines[8]).hasMatch(), qPrintable(lines[8]));
    }

    void turnOnWhileOpenKeepsTheOpenLog()
    {
        const std::optional<QString> first = DiagnosticLog::TurnOn(folder(QStringLiteral("one")));
        QVERIFY(first);
        QVERIFY(DiagnosticLog::TurnOn(folder(QStringLiteral("two"))) == first);
        QVERIFY(!QFileInfo::exists(folder(QStringLiteral("two"))));
        QCOMPARE(logNames(folder(QStringLiteral("one")), app()).size(), 1);
    }

    void defaultFolderIsLogsInTheDataFolder()
    {
        Tarnwell::Testing::TempDataFolder data;
        const std::optional<QString> path = DiagnosticLog::TurnOn();
        QVERIFY(path);
        QCOMPARE(QFileInfo(*path).absolutePath(), data.filePath(QStringLiteral("logs")));
        const std::optional<QString> crash = DiagnosticLog::SaveCrash(QStringLiteral("boom"));
        QVERIFY(crash);
        QCOMPARE(QFileInfo(*crash).absolutePath(), data.filePath(QStringLiteral("logs")));
    }

    void turnOnKeepsNineOfThisProgramsLogs()
    {
        const QString logs = folder(QStringLiteral("logs"));
        QVERIFY(QDir().mkpath(logs));
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        for (int i = 0; i < 10; ++i)
            touch(QDir(logs).filePath(QStringLiteral("%1-old%2.log").arg(app()).arg(i)), base.addSecs(i));
        touch(QDir(logs).filePath(QStringLiteral("other-program-1.log")), base.addDays(-5));
        touch(QDir(logs).filePath(QStringLiteral("crash-%1-1.log").arg(app())), base.addDays(-5));
        touch(QDir(logs).filePath(QStringLiteral("%1-notes.txt").arg(app())), base.addDays(-5));

        const std::optional<QString> path = DiagnosticLog::TurnOn(logs);
        QVERIFY(path);
        const QStringList own = logNames(logs, app() + QLatin1Char('-'));
        QCOMPARE(own.size(), 10);
        QVERIFY(!own.contains(QStringLiteral("%1-old0.log").arg(app())));
        QVERIFY(own.contains(QFileInfo(*path).fileName()));
        QVERIFY(QFileInfo::exists(QDir(logs).filePath(QStringLiteral("other-program-1.log"))));
        QVERIFY(QFileInfo::exists(QDir(logs).filePath(QStringLiteral("crash-%1-1.log").arg(app()))));
        QVERIFY(QFileInfo::exists(QDir(logs).filePath(QStringLiteral("%1-notes.txt").arg(app()))));
    }

    void pruningKeepsTheGreaterNameOfTwoEquallyOldLogs()
    {
        const QString logs = folder(QStringLiteral("ties"));
        QVERIFY(QDir().mkpath(logs));
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        for (int i = 0; i < 8; ++i)
            touch(QDir(logs).filePath(QStringLiteral("%1-new%2.log").arg(app()).arg(i)), base.addSecs(100 + i));
        touch(QDir(logs).filePath(QStringLiteral("%1-tie-a.log").arg(app())), base);
        touch(QDir(logs).filePath(QStringLiteral("%1-tie-b.log").arg(app())), base);

        QVERIFY(DiagnosticLog::TurnOn(logs));
        QVERIFY(QFileInfo::exists(QDir(logs).filePath(QStringLiteral("%1-tie-b.log").arg(app()))));
        QVERIFY(!QFileInfo::exists(QDir(logs).filePath(QStringLiteral("%1-tie-a.log").arg(app()))));
    }

    void unusableFolderLeavesLogOffAndSavesNoCrash()
    {
        // A folder whose parent is a file can be neither created nor written.
        QFile blocker(folder(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString unusable = folder(QStringLiteral("blocker/logs"));

        QVERIFY(!DiagnosticLog::TurnOn(unusable));
        QVERIFY(!DiagnosticLog::IsOn());
        QVERIFY(!DiagnosticLog::CurrentPath());
        DiagnosticLog::Write(QStringLiteral("Sql"), QStringLiteral("nowhere"));
        QVERIFY(!DiagnosticLog::SaveCrash(QStringLiteral("boom"), unusable));
        QVERIFY(!DiagnosticLog::TurnOn(QString()));
    }

    void errorWritesWhatFailedAndTheDescription()
    {
        const std::optional<QString> path = DiagnosticLog::TurnOn(folder(QStringLiteral("errors")));
        QVERIFY(path);
        const IOException error(QStringLiteral("Login with Password=hunter2 was refused."),
                                captured(TimeoutException(QStringLiteral("The server did not answer."))));
        DiagnosticLog::Error(QStringLiteral("Sql"), QStringLiteral("Opening sales"), error);

        const QStringList lines = readLines(*path);
        QVERIFY(lines.size() >= 7);
        QVERIFY2(QRegularExpression(QStringLiteral("^") + EntryTime
                                    + QRegularExpression::escape(QStringLiteral(
                                        "[Sql] Opening sales failed: Tarnwell::Core::IOException: Login with Password=*** was refused."))
                                    + QLatin1Char('$'))
                     .match(lines[4]).hasMatch(),
                 qPrintable(lines[4]));
        QCOMPARE(lines[5], QStringLiteral("  Inner: Tarnwell::Core::TimeoutException: The server did not answer."));
        QVERIFY2(lines[6].startsWith(QStringLiteral("at ")), qPrintable(lines[6]));
    }

    void errorWhileOffDescribesNothing()
    {
        CountingException::described = 0;
        DiagnosticLog::Error(QStringLiteral("Sql"), QStringLiteral("Opening"), CountingException(QStringLiteral("x")));
        QCOMPARE(CountingException::described, 0);
        QVERIFY(DiagnosticLog::TurnOn(folder(QStringLiteral("counting"))));
        DiagnosticLog::Error(QStringLiteral("Sql"), QStringLiteral("Opening"), CountingException(QStringLiteral("x")));
        QCOMPARE(CountingException::described, 1);
    }

    void describeFollowsTheInnerChain()
    {
        const InvalidOperationException innermost(QStringLiteral("innermost pwd=1"));
        const IOException middle(QStringLiteral("middle"), captured(innermost));
        const AccessDeniedException outer(QStringLiteral("outer"), captured(middle));
        const QStringList lines = DiagnosticLog::Describe(outer).split(QStringLiteral("\r\n"));
        QVERIFY(lines.size() > 3);
        QCOMPARE(lines[0], QStringLiteral("Tarnwell::Core::AccessDeniedException: outer"));
        QCOMPARE(lines[1], QStringLiteral("  Inner: Tarnwell::Core::IOException: middle"));
        QCOMPARE(lines[2], QStringLiteral("  Inner: Tarnwell::Core::InvalidOperationException: innermost pwd=***"));
        QVERIFY(lines[3].startsWith(QStringLiteral("at ")));
        QVERIFY(!lines.last().isEmpty() && !lines.last().back().isSpace());
    }

    void describeOfStandardExceptions()
    {
        // Standard exceptions carry no stack trace: the description ends after the chain.
        QCOMPARE(DiagnosticLog::Describe(std::runtime_error("plain Authorization: Bearer abc")),
                 QStringLiteral("std::runtime_error: plain Authorization: ***"));
        try {
            try {
                throw std::out_of_range("index 7");
            } catch (...) {
                std::throw_with_nested(std::runtime_error("reading the list"));
            }
        } catch (const std::exception &error) {
            const QStringList lines = DiagnosticLog::Describe(error).split(QStringLiteral("\r\n"));
            QCOMPARE(lines.size(), 2);
            QVERIFY2(lines[0].endsWith(QStringLiteral(": reading the list")), qPrintable(lines[0]));
            QCOMPARE(lines[1], QStringLiteral("  Inner: std::out_of_range: index 7"));
        }
    }

    void saveCrashWritesTheScrubbedTextWhileTheLogIsOff()
    {
        const QString crashes = folder(QStringLiteral("crashes"));
        const QString text = QStringLiteral("Crashed in \u00e9t\u00e9 with {\"password\":\"p\"}\r\nat line 2");
        const std::optional<QString> path = DiagnosticLog::SaveCrash(text, crashes);
        QVERIFY(path);
        const QString pid = QString::number(QCoreApplication::applicationPid());
        const QRegularExpression name(QStringLiteral("^crash-") + QRegularExpression::escape(app())
                                      + QStringLiteral("-\\d{8}-\\d{6}-\\d{3}-") + pid + QStringLiteral("-\\d+\\.log$"));
        QVERIFY2(name.match(QFileInfo(*path).fileName()).hasMatch(), qPrintable(*path));
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QStringLiteral("Crashed in \u00e9t\u00e9 with {\"password\":\"***\"}\r\nat line 2").toUtf8());
    }

    void aCrashThatDoesNotFitLeavesNoCutFile()
    {
        Tarnwell::Testing::FullDisk disk;
        QVERIFY(disk.isValid());
        QFile older(disk.filePath(QStringLiteral("older.txt")));
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("a file the cap is set by");
        older.close();
        disk.fill();
        QCOMPARE(DiagnosticLog::SaveCrash(QString(64 * 1024, u'x'), disk.path()), std::nullopt);
        QCOMPARE(disk.files(), QStringList{QStringLiteral("older.txt")});
    }

    void saveCrashAddsAnEntryWhileTheLogIsOn()
    {
        const std::optional<QString> log = DiagnosticLog::TurnOn(folder(QStringLiteral("logs")));
        QVERIFY(log);
        QVERIFY(DiagnosticLog::SaveCrash(QStringLiteral("boom token=abc"), folder(QStringLiteral("logs"))));
        const QStringList lines = readLines(*log);
        QVERIFY2(QRegularExpression(QStringLiteral("^") + EntryTime + QRegularExpression::escape(QStringLiteral("[Crash] boom token=***")) + QLatin1Char('$'))
                     .match(lines.value(4)).hasMatch(),
                 qPrintable(lines.value(4)));
    }

    void saveCrashKeepsNineOldCrashFiles()
    {
        const QString crashes = folder(QStringLiteral("pruned"));
        QVERIFY(QDir().mkpath(crashes));
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        for (int i = 0; i < 10; ++i)
            touch(QDir(crashes).filePath(QStringLiteral("crash-%1-old%2.log").arg(app()).arg(i)), base.addSecs(i));
        touch(QDir(crashes).filePath(QStringLiteral("%1-1.log").arg(app())), base.addDays(-3));
        touch(QDir(crashes).filePath(QStringLiteral("crash-other-1.log")), base.addDays(-3));

        const std::optional<QString> path = DiagnosticLog::SaveCrash(QStringLiteral("boom"), crashes);
        QVERIFY(path);
        const QStringList own = logNames(crashes, QStringLiteral("crash-%1-").arg(app()));
        QCOMPARE(own.size(), 10);
        QVERIFY(!own.contains(QStringLiteral("crash-%1-old0.log").arg(app())));
        QVERIFY(QFileInfo::exists(QDir(crashes).filePath(QStringLiteral("%1-1.log").arg(app()))));
        QVERIFY(QFileInfo::exists(QDir(crashes).filePath(QStringLiteral("crash-other-1.log"))));
    }

    void crashCountersStartAtOneInEachProcess()
    {
        const auto result = ChildProcess::run(QStringLiteral("crashCountersStartAtOne"), childEnvironment(folder(QStringLiteral("child"))));
        QVERIFY2(!result.crashed, result.errorOutput.constData());
        QCOMPARE(result.exitCode, 0);
    }

    void environmentTurnsTheLogOnAtFirstUse_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("yes") << QStringLiteral(" Yes ") << true;
        QTest::newRow("off") << QStringLiteral("off") << false;
        QTest::newRow("unset") << QString() << false;
    }

    void environmentTurnsTheLogOnAtFirstUse()
    {
        QFETCH(QString, value);
        QFETCH(bool, on);
        Tarnwell::Testing::TempDataFolder data;
        QProcessEnvironment environment = childEnvironment(QString());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data.root());
        if (!value.isNull())
            environment.insert(QStringLiteral("TARNWELL_DIAGNOSTICS"), value);
        const auto result = ChildProcess::run(on ? QStringLiteral("environmentTurnsLogOn") : QStringLiteral("environmentLeavesLogOff"), environment);
        QVERIFY2(!result.crashed, result.errorOutput.constData());
        QCOMPARE(result.exitCode, 0);
        if (!on) {
            QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral("logs"))));
            return;
        }
        // Without an application object the program's name still comes from its executable.
        const QString path = QString::fromUtf8(result.output);
        QCOMPARE(QFileInfo(path).absolutePath(), data.filePath(QStringLiteral("logs")));
        QVERIFY2(QFileInfo(path).fileName().startsWith(app() + QLatin1Char('-')), qPrintable(path));
        const QStringList lines = readLines(path);
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith(QStringLiteral("Tarnwell diagnostics log for ") + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + QLatin1Char(' ')));
    }

    void failedAppendTurnsTheLogOff()
    {
        const auto result = ChildProcess::run(QStringLiteral("failedAppendTurnsLogOff"), childEnvironment(folder(QStringLiteral("full"))));
        QVERIFY2(!result.crashed, result.errorOutput.constData());
        QCOMPARE(result.exitCode, 0);
    }

    void appNameReplacesAllButLettersDigitsAndDots()
    {
        // The name comes from the executable, so run a copy of this test under another name.
        const QString copy = folder(QStringLiteral("Tarn well-\u03a9mega \u5de5\u5177 2.x.bin"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess process;
        QProcessEnvironment environment = childEnvironment(QString());
        // How ChildProcess tells a child which body to run.
        environment.insert(QStringLiteral("TARNWELL_TEST_CHILD"), QStringLiteral("printAppName"));
        process.setProcessEnvironment(environment);
        process.start(copy, {});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), QStringLiteral("Tarn_well_\u03a9mega_\u5de5\u5177_2.x"));
    }

    void concurrentEntriesNeverInterleave()
    {
        const QString logs = folder(QStringLiteral("busy"));
        QVERIFY(DiagnosticLog::TurnOn(logs));
        std::atomic<bool> stop = false;
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([t] {
                for (int i = 0; i < 300; ++i)
                    DiagnosticLog::Write(QStringLiteral("Task"), QStringLiteral("writer %1 entry %2 pwd=secret").arg(t).arg(i));
            });
        std::thread switcher([&] {
            while (!stop) {
                DiagnosticLog::TurnOff();
                DiagnosticLog::TurnOn(logs);
                (void)DiagnosticLog::CurrentPath();
            }
        });
        for (auto &writer : writers)
            writer.join();
        stop = true;
        switcher.join();
        DiagnosticLog::TurnOff();

        const QRegularExpression entry(QStringLiteral("^") + EntryTime
                                       + QStringLiteral("(\\[Task\\] writer \\d entry \\d+ pwd=\\*\\*\\*|\\[Log\\] Diagnostics turned off\\.)$"));
        int entries = 0;
        for (const QString &name : logNames(logs, app() + QLatin1Char('-'))) {
            const QStringList lines = readLines(QDir(logs).filePath(name));
            QVERIFY(lines.size() >= 4);
            QVERIFY(lines[0].startsWith(QStringLiteral("Tarnwell diagnostics log for ")));
            for (qsizetype i = 4; i < lines.size(); ++i) {
                QVERIFY2(entry.match(lines[i]).hasMatch(), qPrintable(lines[i]));
                ++entries;
            }
        }
        QVERIFY(entries > 0);
    }
};

TARNWELL_TEST_MAIN(DiagnosticLogTest)
#include "DiagnosticLogTest.moc"
