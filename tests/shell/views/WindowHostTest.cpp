#include "core/Errors.h"
#include "shell/views/WindowHost.h"
#include "support/TestMain.h"
#include "shell/views/QmlTestSupport.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>

using Tarnwell::Core::ArgumentException;
using Tarnwell::Core::InvalidOperationException;
using Tarnwell::Desktop::Views::WindowHost;
using Tarnwell::Testing::Started;

namespace {

std::unique_ptr<QWindow> shownWindow(Qt::WindowType type = Qt::Window, QRect geometry = QRect(100, 100, 600, 400))
{
    auto window = std::make_unique<QWindow>();
    window->setFlags(type);
    window->setGeometry(geometry);
    window->show();
    return window;
}

}

class WindowHostTest : public QObject
{
    Q_OBJECT

private slots:
    void createsAWindowWithItsInitialProperties()
    {
        QQmlEngine engine;
        WindowHost host(engine);
        QCOMPARE(WindowHost::Current(), &host);

        std::unique_ptr<QQuickWindow> window = host.CreateWindow(
            QStringLiteral("DialogWindow"), {{QStringLiteral("title"), QStringLiteral("Hello")}});
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Hello"));
        QCOMPARE(window->width(), 480);
        QVERIFY(!window->isVisible());
        QCOMPARE(window->flags() & Qt::WindowType_Mask, Qt::Dialog);
        QCOMPARE(QQmlEngine::objectOwnership(window.get()), QQmlEngine::CppOwnership);

        // A second window of the same type comes from the same compiled component.
        std::unique_ptr<QQuickWindow> other = host.CreateWindow(QStringLiteral("DialogWindow"));
        QCOMPARE(other->title(), QString());
    }

    void refusesWhatIsNotAWindowTypeName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isName");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("lower case") << QStringLiteral("dialogWindow") << false;
        QTest::newRow("QML text") << QStringLiteral("Item {} DialogWindow") << false;
        QTest::newRow("path") << QStringLiteral("windows/DialogWindow.qml") << false;
        QTest::newRow("unknown type") << QStringLiteral("NoSuchWindow") << true;
        QTest::newRow("singleton") << QStringLiteral("TarnwellStyles") << true;
    }

    void refusesWhatIsNotAWindowTypeName()
    {
        QFETCH(QString, name);
        QFETCH(bool, isName);
        QQmlEngine engine;
        WindowHost host(engine);
        if (isName)
            QVERIFY_THROWS_EXCEPTION(InvalidOperationException, host.CreateWindow(name));
        else
            QVERIFY_THROWS_EXCEPTION(ArgumentException, host.CreateWindow(name));
    }

    void ownerIsTheMostRecentlyOpenedWindowElseTheMainWindow()
    {
        QQmlEngine engine;
        WindowHost host(engine);
        QCOMPARE(host.Owner(), nullptr);

        QWindow main;
        host.SetMainWindow(&main);
        QCOMPARE(host.Owner(), &main);

        main.setGeometry(0, 0, 800, 600);
        main.show();
        QCOMPARE(host.OpenWindows(), QList<QWindow *>{&main});

        auto first = shownWindow();
        auto second = shownWindow(Qt::Dialog);
        QCOMPARE(host.OpenWindows(), (QList<QWindow *>{&main, first.get(), second.get()}));
        QCOMPARE(host.Owner(), second.get());

        second->hide();
        QCOMPARE(host.Owner(), first.get());
        second->show();
        first->hide();
        first->show();
        QCOMPARE(host.OpenWindows(), (QList<QWindow *>{&main, second.get(), first.get()}));

        // Tooltips and popups are not windows a dialog is parented on.
        auto tooltip = shownWindow(Qt::ToolTip, QRect(0, 0, 50, 20));
        auto popup = shownWindow(Qt::Popup, QRect(0, 0, 50, 20));
        QCOMPARE(host.Owner(), first.get());

        first.reset();
        second.reset();
        QCOMPARE(host.Owner(), &main);
        main.hide();
        QCOMPARE(host.OpenWindows(), QList<QWindow *>{});
        QCOMPARE(host.Owner(), &main);

        const std::function<QWindow *()> getter = host.OwnerGetter();
        QCOMPARE(getter(), &main);
    }

    void showsAModalDialogAndHandsBackItsAnswer()
    {
        QQmlEngine engine;
        WindowHost host(engine);
        auto main = shownWindow(Qt::Window, QRect(100, 200, 1000, 800));
        host.SetMainWindow(main.get());

        std::unique_ptr<QQuickWindow> window = host.CreateWindow(QStringLiteral("DialogWindow"));
        QPointer<QQuickWindow> dialog(window.get());
        Started<QVariant> shown(host.ShowModalAsync(std::move(window), main.get()));

        QVERIFY(!shown.done());
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->transientParent(), main.get());
        QCOMPARE(dialog->modality(), Qt::WindowModal);
        QCOMPARE(QGuiApplication::modalWindow(), dialog.data());
        QCOMPARE(host.Owner(), dialog.data());
        QCOMPARE(dialog->frameGeometry().center(), main->frameGeometry().center());

        QVERIFY(QMetaObject::invokeMethod(dialog, "finish", Q_ARG(QVariant, QVariant(true))));
        QVERIFY(shown.wait());
        QVERIFY(!shown.error());
        QCOMPARE(*shown.value(), QVariant(true));
        QCOMPARE(host.Owner(), main.get());
        QTRY_VERIFY(!dialog);
    }

    void aDialogClosedWithoutAnAnswerGivesNothing()
    {
        QQmlEngine engine;
        WindowHost host(engine);
        auto main = shownWindow();
        host.SetMainWindow(main.get());

        std::unique_ptr<QQuickWindow> window = host.CreateWindow(QStringLiteral("DialogWindow"));
        QPointer<QQuickWindow> dialog(window.get());
        Started<QVariant> shown(host.ShowModalAsync(std::move(window), nullptr));
        QCOMPARE(dialog->modality(), Qt::ApplicationModal);
        dialog->close();
        QVERIFY(shown.wait());
        QVERIFY(!shown.error());
        QVERIFY(!shown.value()->isValid());
        QTRY_VERIFY(!dialog);
    }

    void aDialogThatCannotBeCreatedFailsItsTask()
    {
        QQmlEngine engine;
        WindowHost host(engine);
        Started<QVariant> shown(host.ShowDialogAsync(QStringLiteral("NoSuchWindow")));
        QVERIFY(shown.wait());
        QVERIFY_THROWS_EXCEPTION(InvalidOperationException, std::rethrow_exception(shown.error()));
    }
};

TARNWELL_GUI_TEST_MAIN(WindowHostTest)
#include "WindowHostTest.moc"
