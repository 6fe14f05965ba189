#include "app/views/windows/FanwickWindows.h"
#include "app/pick/PickFakes.h"
#include "shell/views/WindowHost.h"
#include "support/QuickParts.h"
#include "support/TestMain.h"
#include "support/app/HostedMain.h"
#include "support/app/ShownParts.h"
#include "shell/views/QmlTestSupport.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

Q_IMPORT_QML_PLUGIN(Tarnwell_Fanwick_DesktopPlugin)

using Tarnwell::Desktop::Views::WindowHost;
using Tarnwell::Fanwick::Desktop::Views::FanwickWindows;
using namespace Tarnwell::Testing;
using Tarnwell::Testing::Pick::PickFixture;

namespace {

// The add-databases window on screen, if there is one.
QQuickWindow *ShownPickWindow()
{
    return Tarnwell::Testing::App::WindowWith(QStringLiteral("ChoiceList"));
}

QCoro::Task<bool> Ended(QCoro::Task<void> task)
{
    co_await task;
    co_return true;
}

}

// The add-databases window through the window service.
class FanwickWindowsPickTest : public QObject, private PickFixture
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { RenderOneLastFrame(); }

    void init() { SetUp(); }

    void withoutAnOwnerItCompletesWithoutShowingAnything()
    {
        QQmlEngine engine;
        WindowHost host(engine);
        FanwickWindows windows(host, [] { return static_cast<QWindow *>(nullptr); });
        const std::unique_ptr<Tarnwell::Testing::Pick::Model> model = Make();
        Started<bool> shown(Ended(windows.ShowPickDatabaseAsync(*model)));
        QVERIFY(shown.done());
        QVERIFY(!shown.error());
        QVERIFY(!ShownPickWindow());
        QVERIFY(model->Picked().empty());
    }

    void itShowsTheWindowOverTheOwnerAndCompletesWhenItCloses()
    {
        Tarnwell::Testing::App::HostedMain<QQuickWindow> desk(1000, 800);
        WindowHost &host = desk.host;
        QQuickWindow &main = desk.main;
        FanwickWindows windows(host, host.OwnerGetter());
        const std::unique_ptr<Tarnwell::Testing::Pick::Model> model = Make();

        Started<bool> shown(Ended(windows.ShowPickDatabaseAsync(*model)));
        QPointer<QQuickWindow> window;
        QVERIFY(QTest::qWaitFor([&] { return (window = ShownPickWindow()) != nullptr; }));
        QCOMPARE(window->transientParent(), static_cast<QWindow *>(&main));
        QCOMPARE(window->modality(), Qt::WindowModal);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(!shown.done());

        window->close();
        QVERIFY(shown.wait());
        QVERIFY(!shown.error());
        QVERIFY(model->Picked().empty());
        QTRY_VERIFY(!window);
    }
};

TARNWELL_GUI_TEST_MAIN(FanwickWindowsPickTest)
#include "FanwickWindowsPickTest.moc"
