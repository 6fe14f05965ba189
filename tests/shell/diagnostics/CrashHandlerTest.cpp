#include "shell/diagnostics/CrashHandler.h"

#include "core/Errors.h"
#include "core/diagnostics/DiagnosticLog.h"
#include "core/diagnostics/KnownSecrets.h"
#include "shell/application/DesktopApplication.h"
#include "shell/diagnostics/DiagnosticsSwitch.h"
#include "shell/tasks/DetachedTask.h"
#include "support/FileBytes.h"
#include "support/TempDataFolder.h"
#include "support/TestMain.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <thread>

using namespace Tarnwell::Core;
using namespace Tarnwell::Core::Diagnostics;
using namespace Tarnwell::Desktop::Diagnostics;
using namespace Tarnwell::Testing;
using Tarnwell::Desktop::Application::DesktopApplication;
using Tarnwell::Desktop::Tasks::DetachedTask;

using Tarnwell::Testing::ReadBytes;
using Tarnwell::Testing::WriteBytes;

namespace {

const QString Title = QStringLiteral("Tarnwell SQL Fanwick");
bool g_windowClosed = false;

void Print(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// A crash window that prints what it was asked to show and stays open for a while.
QCoro::Task<void> PrintingWindow(QWindow *owner, QString title, QString report, bool lastTime)
{
    Print(QStringLiteral("OPEN owner=%1 title=%2 lastTime=%3").arg(owner ? owner->objectName() : QStringLiteral("none"), title,
                                                                   lastTime ? QStringLiteral("1") : QStringLiteral("0")));
    Print(QStringLiteral("REPORT ") + QString::fromLatin1(report.toUtf8().toBase64()));
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(300);
    co_await timer;
    Print(QStringLiteral("CLOSED"));
    g_windowClosed = true;
}

QCoro::Task<void> FailAfter(int milliseconds, QString message)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(milliseconds);
    co_await timer;
    throw InvalidOperationException(message);
}

QStringList Lines(const QByteArray &output, const QString &prefix)
{
    QStringList found;
    for (const QByteArray &line : output.split('\n'))
        if (line.startsWith(prefix.toUtf8()))
            found << QString::fromUtf8(line);
    return found;
}

}

TARNWELL_CHILD_BODY(workerThrows)
{
    DesktopApplication app(argc, argv);
    CrashHandler::Attach(Title);
    std::thread worker([] {
        throw InvalidOperationException(QStringLiteral("The worker failed with Authorization: Bearer abcdefghijklmnop"));
    });
    worker.join();
    return 0;
}

TARNWELL_CHILD_BODY(fatalSignal)
{
    DesktopApplication app(argc, argv);
    CrashHandler::Attach(Title);
    if (qEnvironmentVariableIsSet("CRASH_LOG_ON"))
        DiagnosticsSwitch::Apply(true);
    const QByteArray name = qgetenv("CRASH_SIGNAL");
    if (name == "ABRT")
        std::abort();
    const int signal = name == "SEGV" ? SIGSEGV : name == "BUS" ? SIGBUS : name == "FPE" ? SIGFPE : SIGILL;
    std::raise(signal);
    return 0;
}

TARNWELL_CHILD_BODY(fatalMessage)
{
    DesktopApplication app(argc, argv);
    CrashHandler::Attach(Title);
    qFatal("Could not go on: password=hunter2");
    return 0;
}

TARNWELL_CHILD_BODY(screenErrorWithoutWindow)
{
    DesktopApplication app(argc, argv);
    CrashHandler::Attach(Title);
    QTimer::singleShot(0, &app, [] { throw InvalidOperationException(QStringLiteral("No window to show it.")); });
    return app.exec();
}

TARNWELL_CHILD_BODY(screenErrorWithWindow)
{
    DesktopApplication app(argc, argv);
    CrashHandler::Attach(Title);
    CrashHandler::SetWindowOpener(&PrintingWindow);
    QWindow main;
    main.setObjectName(QStringLiteral("main"));
    app.SetMainWindow(&main);
    main.show();
    QWindow dialog;
    dialog.setObjectName(QStringLiteral("dialog"));
    dialog.setTransientParent(&main);
    dialog.show();
    QTimer::singleShot(0, &app, [] { throw InvalidOperationException(QStringLiteral("A button failed.")); });
    // A second failure while the crash window is open: saved, not shown.
    DetachedTask::Start(FailAfter(100, QStringLiteral("A command failed.")));
    // Once the crash window has closed, the program is still there.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!g_windowClosed)
            return;
        poll.stop();
        QTimer::singleShot(50, &app, [&] {
            Print(QStringLiteral("STILL RUNNING open=%1").arg(CrashHandler::IsWindowOpen()));
            app.quit();
        });
    });
    poll.start(20);
    QTimer::singleShot(20000, &app, [&] { app.exit(3); });
    return app.exec();
}

TARNWELL_CHILD_BODY(startWithMainWindow)
{
    DesktopApplication app(argc, argv);
    QWindow main;
    main.setObjectName(QStringLiteral("main"));
    app.SetMainWindow(&main);
    CrashHandler::Attach(Title);
    CrashHandler::SetWindowOpener(&PrintingWindow);
    // Shown only after start-up: the last crash waits for it.
    QTimer::singleShot(100, &main, [&] { main.show(); });
    QTimer::singleShot(800, &app, [&] { app.quit(); });
    return app.exec();
}

class CrashHandlerTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_data.emplace();
        QVERIFY(m_data->isValid());
        m_logs = QDir(m_data->appDataFolder()).filePath(QStringLiteral("logs"));
    }

    void cleanup()
    {
        CrashHandler::SetWindowOpener({});
        if (DiagnosticLog::IsOn())
            DiagnosticLog::TurnOff();
        m_data.reset();
    }

    void saveThatKeepsGoingWritesNoMarker()
    {
        const QString report = CrashHandler::Save(Title, InvalidOperationException(QStringLiteral("x")), true);
        QVERIFY(report.contains(QStringLiteral("\r\nWhere: the screen's thread; the app kept going\r\n")));
        const QStringList files = CrashFiles();
        QCOMPARE(files.size(), 1);
        QCOMPARE(ReadBytes(files[0]), report.toUtf8());
        QVERIFY(!QFileInfo::exists(CrashHandler::MarkerPath()));
        QCOMPARE(CrashHandler::TakeLastCrash(), std::nullopt);
    }

    void saveThatHadToCloseIsTakenOnce()
    {
        const QString report = CrashHandler::Save(Title, InvalidOperationException(QStringLiteral("x")), false);
        const QStringList files = CrashFiles();
        QCOMPARE(files.size(), 1);
        QCOMPARE(CrashHandler::MarkerPath(),
                 m_logs + QStringLiteral("/last-crash-") + DiagnosticLog::AppName() + QStringLiteral(".txt"));
        QCOMPARE(ReadBytes(CrashHandler::MarkerPath()), files[0].toUtf8());

        QCOMPARE(CrashHandler::TakeLastCrash(), report);
        QVERIFY(!QFileInfo::exists(CrashHandler::MarkerPath()));
        QCOMPARE(CrashHandler::TakeLastCrash(), std::nullopt);
        QVERIFY(QFileInfo::exists(files[0]));
    }

    void aGivenFolderHoldsReportAndMarker()
    {
        QTemporaryDir other;
        const QString report = CrashHandler::Save(Title, InvalidOperationException(QStringLiteral("x")), false, other.path());
        QVERIFY(!QFileInfo::exists(m_logs));
        QVERIFY(QFileInfo::exists(CrashHandler::MarkerPath(other.path())));
        QCOMPARE(CrashHandler::TakeLastCrash(), std::nullopt);
        QCOMPARE(CrashHandler::TakeLastCrash(other.path()), report);
    }

    void aMarkerWithBlanksAroundThePathIsRead()
    {
        const QString report = CrashHandler::Save(Title, InvalidOperationException(QStringLiteral("x")), false);
        WriteBytes(CrashHandler::MarkerPath(), " \r\n" + CrashFiles().value(0).toUtf8() + "\r\n");
        QCOMPARE(CrashHandler::TakeLastCrash(), report);
    }

    void aMarkerWhoseReportIsGoneShowsNothingAndGoes()
    {
        CrashHandler::Save(Title, InvalidOperationException(QStringLiteral("x")), false);
        QVERIFY(QFile::remove(CrashFiles().value(0)));
        QCOMPARE(CrashHandler::TakeLastCrash(), std::nullopt);
        QVERIFY(!QFileInfo::exists(CrashHandler::MarkerPath()));
    }

    void aMarkerNamingAnyOtherFileShowsNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("outside the folder") << QStringLiteral("../secrets.bin");
        QTest::newRow("not a crash file") << QStringLiteral("notes.log");
        QTest::newRow("another program's crash file") << QStringLiteral("crash-other-1.log");
        QTest::newRow("a folder") << QStringLiteral("crash-%1-folder.log");
    }

    void aMarkerNamingAnyOtherFileShowsNothing()
    {
        QFETCH(QString, name);
        QVERIFY(QDir().mkpath(m_logs));
        if (name.contains(QStringLiteral("%1")))
            name = name.arg(DiagnosticLog::AppName());
        const QString path = QDir::cleanPath(m_logs + QLatin1Char('/') + name);
        if (name.contains(QStringLiteral("folder")))
            QVERIFY(QDir().mkpath(path));
        else
            WriteBytes(path, "private");
        WriteBytes(CrashHandler::MarkerPath(), path.toUtf8());
        QCOMPARE(CrashHandler::TakeLastCrash(), std::nullopt);
        QVERIFY(!QFileInfo::exists(CrashHandler::MarkerPath()));
    }

    void aReportThatCannotBeSavedLeavesNoMarker()
    {
        WriteBytes(m_data->appDataFolder(), "a file where the folder should be");
        const QString report = CrashHandler::Save(Title, InvalidOperationException(QStringLiteral("x")), false);
        QVERIFY(report.startsWith(Title + QLatin1Char(' ')));
        QVERIFY(!QFileInfo::exists(CrashHandler::MarkerPath()));
        QCOMPARE(CrashHandler::TakeLastCrash(), std::nullopt);
    }

    // Connection strings in an exception, and a secret that no pattern finds but that an
    // operation holds at the moment of the crash: none reaches the crash file or the log.
    void theCrashFileAndTheLogHoldNoSecret()
    {
        const std::optional<QString> log = DiagnosticLog::TurnOn();
        QVERIFY(log);
        const Tarnwell::Core::SecretText held("Zq7#heldByTheSignIn");
        const auto hold = Tarnwell::Core::Diagnostics::KnownSecrets::Keep(held);
        const InvalidOperationException error(QStringLiteral(
            "Could not open Server=db1;PWD={abc;secretXyz};Database=x with \"Password\"=\"hunter2\" after "
            "Zq7#heldByTheSignIn was refused."));

        const QString report = CrashHandler::Save(Title, error, true);

        const QStringList files = CrashFiles();
        QCOMPARE(files.size(), 1);
        const QString written = QString::fromUtf8(ReadBytes(files[0]));
        const QString logged = QString::fromUtf8(ReadBytes(*log));
        for (const QString &text : {report, written, logged}) {
            for (const char *secret : {"secretXyz", "abc;", "hunter2", "Zq7#heldByTheSignIn"})
                QVERIFY2(!text.contains(QLatin1String(secret)), qPrintable(secret + QStringLiteral(" in ") + text));
        }
        QVERIFY2(written.contains(QStringLiteral("Server=db1;PWD=***;Database=x with \"Password\"=*** after *** was refused.")),
                 qPrintable(written));
    }

    void anUnobservedTaskFailureIsOnlyLogged()
    {
        const std::optional<QString> log = DiagnosticLog::TurnOn();
        QVERIFY(log);
        DetachedTask::Forget(FailAfter(1, QStringLiteral("Nobody waited for this.")));
        QTRY_VERIFY(ReadBytes(*log).contains("Nobody waited"));
        const QString text = QString::fromUtf8(ReadBytes(*log));
        QVERIFY2(text.contains(QStringLiteral(
                     "Z [Task] A background task failed: Tarnwell::Core::InvalidOperationException: Nobody waited for this.")),
                 qPrintable(text));
        QCOMPARE(CrashFiles(), QStringList());

        // With the log off nothing is written anywhere.
        DiagnosticLog::TurnOff();
        DetachedTask::Forget(FailAfter(1, QStringLiteral("Again.")));
        QTest::qWait(50);
        QCOMPARE(CrashFiles(), QStringList());
        QVERIFY(!ReadBytes(*log).contains("Again."));
    }

    void showsOneWindowAtATime()
    {
        int opened = 0;
        std::shared_ptr<bool> close = std::make_shared<bool>(false);
        CrashHandler::SetWindowOpener([&opened, close](QWindow *, QString, QString, bool) -> QCoro::Task<void> {
            ++opened;
            while (!*close) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(10);
                co_await timer;
            }
        });
        QCoro::Task<void> first = CrashHandler::ShowAsync(nullptr, QStringLiteral("one"), false);
        QVERIFY(CrashHandler::IsWindowOpen());
        QCoro::Task<void> second = CrashHandler::ShowAsync(nullptr, QStringLiteral("two"), false);
        QVERIFY(second.isReady());
        QCOMPARE(opened, 1);
        *close = true;
        QTRY_VERIFY(first.isReady());
        QVERIFY(!CrashHandler::IsWindowOpen());
        QCoro::Task<void> third = CrashHandler::ShowAsync(nullptr, QStringLiteral("three"), true);
        QCOMPARE(opened, 2);
        QTRY_VERIFY(third.isReady());
    }

    void aWindowThatCannotBeShownIsLogged()
    {
        const std::optional<QString> log = DiagnosticLog::TurnOn();
        QVERIFY(log);
        CrashHandler::SetWindowOpener([](QWindow *, QString, QString, bool) -> QCoro::Task<void> {
            throw InvalidOperationException(QStringLiteral("No engine."));
            co_return;
        });
        QCoro::Task<void> showing = CrashHandler::ShowAsync(nullptr, QStringLiteral("report"), false);
        QVERIFY(showing.isReady());
        QVERIFY(!CrashHandler::IsWindowOpen());
        CrashHandler::SetWindowOpener({});
        QCoro::Task<void> without = CrashHandler::ShowAsync(nullptr, QStringLiteral("report"), false);
        QVERIFY(without.isReady());
        const QString text = QString::fromUtf8(ReadBytes(*log));
        QVERIFY2(text.contains(QStringLiteral("[Crash] Showing the crash window failed: Tarnwell::Core::InvalidOperationException: No engine.")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("[Crash] Showing the crash window failed: Tarnwell::Core::InvalidOperationException: No crash window has been set up.")));
    }

    void aWorkerThreadExceptionEndsTheProcessWithAReportForTheNextStart()
    {
        const ChildProcess::Result result = ChildProcess::run(QStringLiteral("workerThrows"));
        QVERIFY2(result.crashed, result.errorOutput.constData());
        const QStringList files = CrashFiles();
        QCOMPARE(files.size(), 1);
        const QString report = QString::fromUtf8(ReadBytes(files[0]));
        QVERIFY2(report.startsWith(Title + QStringLiteral(" 1.0.0\r\nWhen: ")), qPrintable(report));
        QVERIFY(report.contains(QStringLiteral("\r\nWhere: a background thread; the app had to close\r\n")));
        QVERIFY(report.contains(QStringLiteral("\r\n\r\nTarnwell::Core::InvalidOperationException: The worker failed with Authorization: ***")));
        QVERIFY(!report.contains(QStringLiteral("abcdefghijklmnop")));
        QCOMPARE(ReadBytes(CrashHandler::MarkerPath()), files[0].toUtf8());

        // The next start finds it, once.
        QCOMPARE(CrashHandler::TakeLastCrash(), report);
        QCOMPARE(CrashHandler::TakeLastCrash(), std::nullopt);
    }

    void aFatalSignalWritesThePreparedReport_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("what");
        QTest::newRow("SEGV") << QByteArray("SEGV") << QStringLiteral("Fatal signal: SIGSEGV (invalid memory access)");
        QTest::newRow("ABRT") << QByteArray("ABRT") << QStringLiteral("Fatal signal: SIGABRT (the program was aborted)");
        QTest::newRow("BUS") << QByteArray("BUS") << QStringLiteral("Fatal signal: SIGBUS (bus error)");
        QTest::newRow("FPE") << QByteArray("FPE") << QStringLiteral("Fatal signal: SIGFPE (arithmetic error)");
        QTest::newRow("ILL") << QByteArray("ILL") << QStringLiteral("Fatal signal: SIGILL (illegal instruction)");
    }

    void aFatalSignalWritesThePreparedReport()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, what);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CRASH_SIGNAL"), QString::fromLatin1(name));
        const ChildProcess::Result result = ChildProcess::run(QStringLiteral("fatalSignal"), environment);
        // A sanitizer's own handler may end the process with an exit code instead.
        QVERIFY2(result.crashed || result.exitCode != 0, result.errorOutput.constData());
        const QStringList files = CrashFiles();
        QCOMPARE(files.size(), 1);
        const QString report = QString::fromUtf8(ReadBytes(files[0]));
        QVERIFY2(QRegularExpression(QStringLiteral("^Tarnwell SQL Fanwick 1\\.0\\.0\r\n"
                                                   "When: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [+-]\\d\\d:\\d\\d\r\n"
                                                   "System: [^\r\n]+\r\n"
                                                   "Where: a background thread; the app had to close\r\n"
                                                   "Diagnostics log: off\r\n"
                                                   "Support: support@tarnwell.com\r\n"
                                                   "\r\n"))
                     .match(report)
                     .hasMatch(),
                 qPrintable(report));
        QVERIFY(report.contains(QStringLiteral("\r\n\r\n") + what + QStringLiteral("\r\n   at ")));
        QVERIFY(report.endsWith(QStringLiteral("\r\n")));
        QVERIFY(!report.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
        // The crash file's name follows the log's pattern.
        QVERIFY2(QRegularExpression(QStringLiteral("/crash-%1-\\d{8}-\\d{6}-\\d{3}-\\d+-\\d+\\.log$")
                                        .arg(QRegularExpression::escape(DiagnosticLog::AppName())))
                     .match(files[0])
                     .hasMatch(),
                 qPrintable(files[0]));
        QCOMPARE(ReadBytes(CrashHandler::MarkerPath()), files[0].toUtf8());
        QCOMPARE(CrashHandler::TakeLastCrash(), report);
    }

    void aFatalSignalReportNamesTheLogTurnedOnAfterStart()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CRASH_SIGNAL"), QStringLiteral("ABRT"));
        environment.insert(QStringLiteral("CRASH_LOG_ON"), QStringLiteral("1"));
        const ChildProcess::Result result = ChildProcess::run(QStringLiteral("fatalSignal"), environment);
        QVERIFY(result.crashed || result.exitCode != 0);
        const QStringList logs = QDir(m_logs).entryList({DiagnosticLog::AppName() + QStringLiteral("-*.log")}, QDir::Files);
        QCOMPARE(logs.size(), 1);
        const QString report = QString::fromUtf8(ReadBytes(CrashFiles().value(0)));
        QVERIFY2(report.contains(QStringLiteral("\r\nDiagnostics log: ") + QDir(m_logs).filePath(logs[0]) + QStringLiteral("\r\n")),
                 qPrintable(report));
    }

    void aFatalMessageIsReportedOnce()
    {
        const ChildProcess::Result result = ChildProcess::run(QStringLiteral("fatalMessage"));
        QVERIFY(result.crashed || result.exitCode != 0);
        const QStringList files = CrashFiles();
        QCOMPARE(files.size(), 1);
        const QString report = QString::fromUtf8(ReadBytes(files[0]));
        QVERIFY2(report.contains(QStringLiteral("\r\n\r\nTarnwell::Desktop::Diagnostics::FatalMessage: Could not go on: password=***")),
                 qPrintable(report));
        QVERIFY(!report.contains(QStringLiteral("hunter2")));
        QCOMPARE(ReadBytes(CrashHandler::MarkerPath()), files[0].toUtf8());
    }

    void aScreenErrorWithoutAWindowEndsTheProcess()
    {
        const ChildProcess::Result result = ChildProcess::run(QStringLiteral("screenErrorWithoutWindow"));
        QVERIFY2(result.crashed, result.errorOutput.constData());
        // One report from the screen's handler, one from the end of the process; the
        // marker names the second.
        const QStringList files = CrashFiles();
        QCOMPARE(files.size(), 2);
        for (const QString &file : files) {
            const QString report = QString::fromUtf8(ReadBytes(file));
            QVERIFY(report.contains(QStringLiteral("\r\nWhere: a background thread; the app had to close\r\n")));
            QVERIFY(report.contains(QStringLiteral("InvalidOperationException: No window to show it.")));
        }
        QVERIFY(files[1].endsWith(QStringLiteral("-2.log")));
        QCOMPARE(ReadBytes(CrashHandler::MarkerPath()), files[1].toUtf8());
    }

    void aScreenErrorWithAWindowIsShownAndTheProgramGoesOn()
    {
        const ChildProcess::Result result = ChildProcess::run(QStringLiteral("screenErrorWithWindow"));
        QVERIFY2(!result.crashed && result.exitCode == 0, result.errorOutput.constData());
        QCOMPARE(Lines(result.output, QStringLiteral("OPEN")),
                 QStringList{QStringLiteral("OPEN owner=dialog title=Tarnwell SQL Fanwick lastTime=0")});
        QCOMPARE(Lines(result.output, QStringLiteral("CLOSED")).size(), 1);
        QCOMPARE(Lines(result.output, QStringLiteral("STILL RUNNING")), QStringList{QStringLiteral("STILL RUNNING open=0")});

        const QStringList files = CrashFiles();
        QCOMPARE(files.size(), 2);
        const QString first = QString::fromUtf8(ReadBytes(files[0]));
        QVERIFY(first.contains(QStringLiteral("\r\nWhere: the screen's thread; the app kept going\r\n")));
        QVERIFY(first.contains(QStringLiteral("InvalidOperationException: A button failed.")));
        const QString shown = QString::fromUtf8(
            QByteArray::fromBase64(Lines(result.output, QStringLiteral("REPORT ")).value(0).mid(7).toLatin1()));
        QCOMPARE(shown, first);
        QVERIFY(QString::fromUtf8(ReadBytes(files[1])).contains(QStringLiteral("InvalidOperationException: A command failed.")));
        QVERIFY(!QFileInfo::exists(CrashHandler::MarkerPath()));
    }

    void theLastCrashIsShownOnceWhenTheMainWindowOpens()
    {
        const QString report = CrashHandler::Save(Title, InvalidOperationException(QStringLiteral("Last time.")), false);

        const ChildProcess::Result first = ChildProcess::run(QStringLiteral("startWithMainWindow"));
        QVERIFY2(!first.crashed && first.exitCode == 0, first.errorOutput.constData());
        QCOMPARE(Lines(first.output, QStringLiteral("OPEN")),
                 QStringList{QStringLiteral("OPEN owner=main title=Tarnwell SQL Fanwick lastTime=1")});
        const QString shown = QString::fromUtf8(
            QByteArray::fromBase64(Lines(first.output, QStringLiteral("REPORT ")).value(0).mid(7).toLatin1()));
        QCOMPARE(shown, report);
        QVERIFY(!QFileInfo::exists(CrashHandler::MarkerPath()));

        const ChildProcess::Result second = ChildProcess::run(QStringLiteral("startWithMainWindow"));
        QVERIFY2(!second.crashed && second.exitCode == 0, second.errorOutput.constData());
        QCOMPARE(Lines(second.output, QStringLiteral("OPEN")), QStringList());
    }

private:
    // Crash files of this program, oldest first.
    QStringList CrashFiles() const
    {
        QStringList paths;
        const QDir folder(m_logs);
        for (const QString &name : folder.entryList({QStringLiteral("crash-*.log")}, QDir::Files, QDir::Name))
            paths << folder.filePath(name);
        std::sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
            auto number = [](const QString &path) { return path.section(QLatin1Char('-'), -1).chopped(4).toInt(); };
            return number(a) < number(b);
        });
        return paths;
    }

    std::optional<TempDataFolder> m_data;
    QString m_logs;
};

TARNWELL_TEST_MAIN_IMPL(Tarnwell::Desktop::Application::DesktopApplication, CrashHandlerTest)
#include "CrashHandlerTest.moc"
