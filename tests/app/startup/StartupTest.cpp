#include "ProgramWindow.h"

#include "app/lists/ListStore.h"
#include "app/services/FanwickServices.h"
#include "app/startup/App.h"
#include "app/startup/Program.h"
#include "shell/application/DesktopApplication.h"
#include "shell/settings/DesktopSettings.h"
#include "shell/settings/SettingsStore.h"
#include "sql/SqlPasswords.h"
#include "support/FileBytes.h"
#include "support/TempDataFolder.h"
#include "support/TestMain.h"

#include "TarnwellConfig.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using namespace Tarnwell::Desktop::Application;
using namespace Tarnwell::Desktop::Settings;
using namespace Tarnwell::Fanwick::Desktop;
using namespace Tarnwell::Testing;
using Tarnwell::Desktop::Application::DesktopApplication;

using Tarnwell::Testing::ReadBytes;

namespace {

const QByteArray Damaged = "{ \"theme\": \"Dark\", ";

QString Title()
{
    return QString::fromUtf8(Tarnwell::Config::ProductTitle);
}

bool WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The lines of the program's standard error that a person would call a problem: Qt's
// messages of warning level and above (QML errors, binding loops, missing modules) and
// anything the sanitizers say. The keyring's own chatter is not the program's.
QStringList Problems(const QByteArray &errorOutput)
{
    QStringList problems;
    for (const QString &line : QString::fromUtf8(errorOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("debug: ")) || line.startsWith(QLatin1String("info: ")))
            continue;
        if (line.contains(QLatin1String("gnome-keyring")) || line.contains(QLatin1String("dbus-daemon")))
            continue;
        problems << line;
    }
    return problems;
}

}

TARNWELL_CHILD_BODY(composeUnderPlainApplication)
{
    QGuiApplication application(argc, argv);
    TempDataFolder data;
    if (!WriteFile(data.filePath(QStringLiteral("desktop.json")), Damaged))
        return 2;
    const std::unique_ptr<App> app = App::Compose(data.appDataFolder());
    if (app)
        return 3;
    if (!QGuiApplication::topLevelWindows().isEmpty())
        return 4;
    // Nothing was read: a read would have set the damaged file aside.
    if (QFile::exists(data.filePath(QStringLiteral("desktop.json.damaged"))))
        return 5;
    return 0;
}

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void programShowsItsWindowAndEndsWhenItCloses_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("first start, empty data folder") << false;
        QTest::newRow("damaged settings and lists files") << true;
    }

    void programShowsItsWindowAndEndsWhenItCloses()
    {
        QFETCH(bool, damaged);
        QTemporaryDir dataRoot;
        QVERIFY(dataRoot.isValid());
        const QDir appData(QDir(dataRoot.path()).filePath(QStringLiteral("Tarnwell")));
        const QString settingsPath = appData.filePath(QStringLiteral("desktop.json"));
        const QString listsPath = appData.filePath(QStringLiteral("fanwick-desktop.json"));
        if (damaged) {
            QVERIFY(WriteFile(settingsPath, Damaged));
            QVERIFY(WriteFile(listsPath, "{\"lists\": [ {\"name\": \"Prod\", "));
        }

        XServer server;
        QVERIFY2(server.isValid(), "Xvfb did not start");
        XWindows windows(server.display());
        QVERIFY(windows.isConnected());
        ProgramRun run(server.display(), dataRoot.path(),
                       {QStringLiteral("bash"), QStringLiteral(TARNWELL_WITH_KEYRING)});
        QVERIFY2(run.start(), qPrintable(run.process().errorString()));

        const std::uint32_t window = windows.waitForShown(Title(), 60s);
        if (!window) {
            run.process().kill();
            run.waitForExit(10s);
            QFAIL(qPrintable(QStringLiteral("No main window was shown. Standard error:\n") +
                             QString::fromUtf8(run.errorOutput())));
        }
        // Let the posted start steps run before closing, as a person would.
        QTest::qWait(300);
        windows.requestClose(window);
        if (!run.waitForExit(10s)) {
            run.process().kill();
            run.waitForExit(10s);
            QFAIL("The program did not end within 10 seconds of its window closing.");
        }

        const QByteArray errorOutput = run.errorOutput();
        const QStringList problems = Problems(errorOutput);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process().exitCode(), 0);

        if (damaged) {
            // Set aside whole, and left in place until a save replaces them.
            QCOMPARE(ReadBytes(settingsPath + QStringLiteral(".damaged")), Damaged);
            QCOMPARE(ReadBytes(listsPath + QStringLiteral(".damaged")), QByteArray("{\"lists\": [ {\"name\": \"Prod\", "));
            QCOMPARE(ReadBytes(settingsPath), Damaged);
        } else {
            // A first start writes none of the program's files.
            QVERIFY(!QFile::exists(settingsPath));
            QVERIFY(!QFile::exists(listsPath));
        }
    }

    void composeNeedsTheDesktopApplication()
    {
        const ChildProcess::Result result = ChildProcess::run(QStringLiteral("composeUnderPlainApplication"));
        QVERIFY2(!result.crashed, result.errorOutput.constData());
        QCOMPARE(result.exitCode, 0);
    }

    void composeShowsTheMainWindow()
    {
        TempDataFolder data;
        const std::unique_ptr<App> app = App::Compose(data.appDataFolder());
        QVERIFY(app);
        QVERIFY(QTest::qWaitForWindowExposed(&app->MainWindow()));
        QCOMPARE(app->MainWindow().title(), Title());
        QCOMPARE(DesktopApplication::Instance()->MainWindow(), &app->MainWindow());
        QCOMPARE(app->Services().Lists().Path(), data.filePath(QStringLiteral("fanwick-desktop.json")));
        QCOMPARE(&app->Services().Passwords(), &Tarnwell::Sql::SqlPasswords::Shared());
    }

    void styleSheetFollowsTheThemeSetting_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<bool>("dark");
        QTest::newRow("Dark") << static_cast<int>(ThemeChoice::Dark) << true;
        QTest::newRow("Light") << static_cast<int>(ThemeChoice::Light) << false;
    }

    void styleSheetFollowsTheThemeSetting()
    {
        QFETCH(int, theme);
        QFETCH(bool, dark);
        TempDataFolder data;
        const std::unique_ptr<App> app = App::Compose(data.appDataFolder());
        QVERIFY(app);

        QQmlComponent component(&app->Engine());
        component.setData("import QtQml\nimport Tarnwell.Desktop\nQtObject { property bool dark: TarnwellStyles.dark }",
                          QUrl(QStringLiteral("qrc:/StartupTest/Probe.qml")));
        const std::unique_ptr<QObject> probe(component.create());
        QVERIFY2(probe, qPrintable(component.errorString()));

        DesktopSettings settings = app->Services().Settings().Current();
        settings.Theme = static_cast<ThemeChoice>(theme);
        app->Services().Settings().Save(settings);
        QCOMPARE(probe->property("dark").toBool(), dark);

        // And back again when the setting changes once more.
        settings.Theme = dark ? ThemeChoice::Light : ThemeChoice::Dark;
        app->Services().Settings().Save(settings);
        QCOMPARE(probe->property("dark").toBool(), !dark);
    }

    void configureSetsTheIconAndTheDefaultFont()
    {
        Program::Configure(*qGuiApp);
        const QIcon icon = QGuiApplication::windowIcon();
        QVERIFY(!icon.isNull());
        QVERIFY(icon.availableSizes().contains(QSize(48, 48)));
        QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
        QCOMPARE(QGuiApplication::font().families().value(0), QStringLiteral("Inter"));
        QCOMPARE(QGuiApplication::applicationName(), QStringLiteral("TarnwellSqlFanwick"));
    }
};

TARNWELL_TEST_MAIN_IMPL(DesktopApplication, StartupTest)
#include "StartupTest.moc"
