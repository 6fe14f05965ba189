#include "shell/views/CrashWindowPresenter.h"

#include "core/Errors.h"
#include "shell/application/DesktopApplication.h"
#include "shell/diagnostics/CrashHandler.h"
#include "shell/diagnostics/CrashWindowModel.h"
#include "shell/views/QmlTestSupport.h"
#include "shell/views/WindowHost.h"
#include "support/TempDataFolder.h"
#include "support/TestMain.h"
#include "support/app/HostedMain.h"
#include "support/app/ShownParts.h"

#include <QClipboard>
#include <QDir>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

using Tarnwell::Core::InvalidOperationException;
using Tarnwell::Desktop::Diagnostics::CrashHandler;
using Tarnwell::Desktop::Diagnostics::CrashWindowModel;
using Tarnwell::Desktop::Application::DesktopApplication;
using Tarnwell::Desktop::Views::CrashWindowPresenter;
using Tarnwell::Desktop::Views::WindowHost;
using Tarnwell::Testing::ChildProcess;
using Tarnwell::Testing::Started;

namespace {

const QString Title = QStringLiteral("Tarnwell SQL Fanwick");

QObject *Part(QQuickWindow *window, const char *name)
{
    return window->findChild<QObject *>(QLatin1StringView(name));
}

QString Text(QQuickWindow *window, const char *name)
{
    QObject *part = Part(window, name);
    return part ? part->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1StringView(name));
}

// The crash window on screen, if there is one.
QQuickWindow *ShownCrashWindow()
{
    return Tarnwell::Testing::App::WindowWith(QStringLiteral("DetailsBox"));
}

void Print(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

}

TARNWELL_CHILD_BODY(buttonFailsWithMainWindowOpen)
{
    DesktopApplication app(argc, argv);
    QQmlEngine engine;
    WindowHost host(engine);
    CrashHandler::Attach(Title);
    CrashWindowPresenter::Install(host);
    QWindow main;
    main.setGeometry(100, 100, 900, 700);
    host.SetMainWindow(&main);
    main.show();
    QTimer::singleShot(0, &app, [] {
        throw InvalidOperationException(QStringLiteral("A button failed with password=hunter2"));
    });
    QTimer::singleShot(300, &app, [&] {
        QQuickWindow *window = ShownCrashWindow();
        if (!window) {
            Print(QStringLiteral("NO WINDOW"));
            app.exit(2);
            return;
        }
        Print(QStringLiteral("TRANSIENT ") + (window->transientParent() == &main ? QStringLiteral("main") : QStringLiteral("other")));
        Print(QStringLiteral("HEADING ") + Text(window, "HeadingText"));
        Print(QStringLiteral("DETAILS ") + QString::fromLatin1(Text(window, "DetailsBox").toUtf8().toBase64()));
        // A second failure while the window is open: saved, no second window.
        QTimer::singleShot(0, &app, [] { throw InvalidOperationException(QStringLiteral("Again.")); });
        QTimer::singleShot(200, &app, [&app, window] {
            int shown = 0;
            for (QWindow *top : QGuiApplication::topLevelWindows())
                if (top->isVisible() && qobject_cast<QQuickWindow *>(top))
                    ++shown;
            Print(QStringLiteral("SHOWN %1").arg(shown));
            window->close();
            QTimer::singleShot(100, &app, [&app] {
                Print(QStringLiteral("OPEN %1").arg(CrashHandler::IsWindowOpen() ? 1 : 0));
                app.exit(0);
            });
        });
    });
    return app.exec();
}

class CrashWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void showsTheModelsTexts_data()
    {
        QTest::addColumn<bool>("lastTime");
        QTest::addColumn<QString>("heading");
        QTest::newRow("last time") << true << QStringLiteral("Tarnwell SQL Fanwick closed unexpectedly last time");
        QTest::newRow("this time") << false << QStringLiteral("Tarnwell SQL Fanwick hit a problem it did not expect");
    }

    void showsTheModelsTexts()
    {
        QFETCH(bool, lastTime);
        QFETCH(QString, heading);
        QQmlEngine engine;
        WindowHost host(engine);
        CrashWindowModel model(Title, QStringLiteral("line one\r\nline two that is long\r\n"), lastTime);
        std::unique_ptr<QQuickWindow> window = host.CreateWindow(
            QStringLiteral("CrashWindow"), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}});
        QCOMPARE(window->title(), Title);
        QCOMPARE(window->width(), 680);
        QCOMPARE(window->flags() & Qt::WindowType_Mask, Qt::Dialog);
        QCOMPARE(window->minimumWidth(), window->maximumWidth());
        QCOMPARE(window->minimumHeight(), window->maximumHeight());
        QCOMPARE(Text(window.get(), "HeadingText"), heading);
        QCOMPARE(Text(window.get(), "NoteText"), model.Note());
        // The text box keeps line feeds only; the copy takes the report as saved.
        QCOMPARE(Text(window.get(), "DetailsBox"), QString(model.Details()).remove(QLatin1Char('\r')));
        QObject *details = Part(window.get(), "DetailsBox");
        QCOMPARE(details->property("readOnly").toBool(), true);
        QCOMPARE(details->property("wrapMode").toInt(), 0);
        QCOMPARE(Part(window.get(), "EmailButton")->property("toolTipText").toString(),
                 QStringLiteral("Write to support@tarnwell.com, then paste the details"));
        QCOMPARE(Text(window.get(), "StatusText"), QString());
        QCOMPARE(Text(window.get(), "CopyButton"), QStringLiteral("Copy details"));
        QCOMPARE(Text(window.get(), "EmailButton"), QStringLiteral("Email support"));
        QCOMPARE(Text(window.get(), "LogsButton"), QStringLiteral("Open logs folder"));
        QCOMPARE(Text(window.get(), "CloseButton"), QStringLiteral("Close"));
    }

    void copyDetailsShowsCopied()
    {
        QQmlEngine engine;
        WindowHost host(engine);
        CrashWindowModel model(Title, QStringLiteral("the report"), false);
        std::unique_ptr<QQuickWindow> window = host.CreateWindow(
            QStringLiteral("CrashWindow"), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}});
        QVERIFY(QMetaObject::invokeMethod(Part(window.get(), "CopyButton"), "clicked"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("the report"));
        QCOMPARE(Text(window.get(), "StatusText"), QStringLiteral("Copied."));
    }

    void enterAndEscapeClose_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }

    void enterAndEscapeClose()
    {
        QFETCH(int, key);
        Tarnwell::Testing::App::HostedMain<> desk;
        WindowHost &host = desk.host;
        QWindow &main = desk.main;
        CrashWindowModel model(Title, QStringLiteral("r"), true);
        std::unique_ptr<QQuickWindow> created = host.CreateWindow(
            QStringLiteral("CrashWindow"), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}});
        QPointer<QQuickWindow> window(created.get());
        Started<QVariant> shown(host.ShowModalAsync(std::move(created), &main));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window.data(), Qt::Key(key));
        QVERIFY(shown.wait());
        QVERIFY(!shown.value()->isValid());
    }

    void theCrashHandlerShowsItThroughTheHost()
    {
        Tarnwell::Testing::App::HostedMain<> desk;
        WindowHost &host = desk.host;
        QWindow &main = desk.main;
        CrashWindowPresenter::Install(host);

        Started<void *> shown([](QWindow *owner) -> QCoro::Task<void *> {
            co_await CrashHandler::ShowAsync(owner, QStringLiteral("the last report"), true);
            co_return nullptr;
        }(&main));
        QQuickWindow *window = ShownCrashWindow();
        QVERIFY(window);
        QVERIFY(CrashHandler::IsWindowOpen());
        QCOMPARE(window->transientParent(), &main);
        QCOMPARE(window->modality(), Qt::WindowModal);
        QVERIFY(Text(window, "HeadingText").endsWith(QStringLiteral(" closed unexpectedly last time")));
        QCOMPARE(Text(window, "DetailsBox"), QStringLiteral("the last report"));
        window->close();
        QVERIFY(shown.wait());
        QVERIFY(!CrashHandler::IsWindowOpen());
        CrashHandler::SetWindowOpener({});
        CrashHandler::SetWindows({}, {});
    }

    void aButtonFailureShowsTheWindowOverTheMainWindow()
    {
        Tarnwell::Testing::TempDataFolder data;
        const ChildProcess::Result result = ChildProcess::run(QStringLiteral("buttonFailsWithMainWindowOpen"));
        QVERIFY2(!result.crashed && result.exitCode == 0, result.output + result.errorOutput);
        const QStringList lines = QString::fromUtf8(result.output).split(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("TRANSIENT main")));
        QVERIFY(lines.contains(QStringLiteral("HEADING Tarnwell SQL Fanwick hit a problem it did not expect")));
        QVERIFY(lines.contains(QStringLiteral("SHOWN 1")));
        QVERIFY(lines.contains(QStringLiteral("OPEN 0")));
        QString details;
        for (const QString &line : lines)
            if (line.startsWith(QStringLiteral("DETAILS ")))
                details = QString::fromUtf8(QByteArray::fromBase64(line.mid(8).toLatin1()));
        QVERIFY2(details.contains(QStringLiteral("InvalidOperationException: A button failed with password=***")), qPrintable(details));
        QVERIFY(!details.contains(QStringLiteral("hunter2")));

        const QDir logs(data.filePath(QStringLiteral("logs")));
        const QStringList files = logs.entryList({QStringLiteral("crash-*.log")}, QDir::Files);
        QCOMPARE(files.size(), 2);
        QVERIFY(!QFileInfo::exists(CrashHandler::MarkerPath()));
    }
};

TARNWELL_GUI_TEST_MAIN(CrashWindowTest)
#include "CrashWindowTest.moc"
