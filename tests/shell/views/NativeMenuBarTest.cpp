#include "support/TestMain.h"
#include "shell/views/QmlTestSupport.h"

#include "shell/keys/MenuKeys.h"
#include "shell/keys/NativeMenu.h"
#include "support/QuickParts.h"
#include "support/app/ShownParts.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QShortcut>

#include <memory>

using Tarnwell::Desktop::Keys::MenuKeys;
using Tarnwell::Desktop::Keys::NativeMenu;

namespace {

// A window with a menu written in QML and drawn by the bar: File (New... Ctrl+N, a
// separator, Close), Edit (Rename F2, enabled by `canRename`), Help (About, no gesture;
// a long item with a long gesture).
const QByteArray WindowQml = R"(
import QtQuick
import QtQuick.Controls
import Tarnwell.Desktop

TarnwellWindow {
    id: window
    width: 640
    height: 400
    property var ran: []
    property bool canRename: true

    function note(what) { ran = ran.concat([what]) }

    NativeMenu.menu: menu

    NativeMenu {
        id: menu
        NativeMenuItem {
            header: "File"
            NativeMenu {
                NativeMenuItem { header: "New..."; gesture: "Ctrl+N"; onTriggered: window.note("new") }
                NativeMenuSeparator {}
                NativeMenuItem { header: "Close"; onTriggered: window.note("close") }
            }
        }
        NativeMenuItem {
            header: "Edit"
            NativeMenu {
                NativeMenuItem {
                    header: "Rename"
                    gesture: "F2"
                    enabled: window.canRename
                    onTriggered: window.note("rename")
                }
            }
        }
        NativeMenuItem {
            header: "Help"
            NativeMenu {
                NativeMenuItem { header: "About"; onTriggered: window.note("about") }
                NativeMenuItem { header: "Keyboard shortcuts and gestures"; gesture: "Ctrl+Shift+F1"; onTriggered: window.note("keys") }
            }
        }
    }

    NativeMenuBar {
        objectName: "Bar"
        menu: menu
    }
}
)";

// Items a view makes from a model, and pop-ups, are in the visual tree only.
QQuickItem *Part(QQuickWindow *window, const QString &name)
{
    return Tarnwell::Testing::App::ShownPart(window, name);
}

bool Shows(QQuickWindow *window, const QString &name)
{
    QQuickItem *part = Part(window, name);
    return part && part->isVisible();
}

void Click(QQuickWindow *window, const QString &name)
{
    QQuickItem *item = Part(window, name);
    QVERIFY2(item && item->isVisible(), qPrintable(name));
    QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

QStringList Ran(QQuickWindow *window)
{
    return window->property("ran").toStringList();
}

}

class NativeMenuBarTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;

    QQuickWindow *Open()
    {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        component.setData(WindowQml, QUrl(QStringLiteral("qrc:/NativeMenuBarTest.qml")));
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!m_window) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        MenuKeys::Attach(m_window.get());
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return nullptr;
        m_window->requestActivate();
        (void)QTest::qWaitForWindowActive(m_window.get());
        return m_window.get();
    }

private slots:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
    }

    void cleanupTestCase() { Tarnwell::Testing::RenderOneLastFrame(); }

    void theMenuWrittenInQmlIsTheWindowsMenu()
    {
        QQuickWindow *window = Open();
        QVERIFY(window);
        NativeMenu *menu = NativeMenu::GetMenu(window);
        QVERIFY(menu);
        QCOMPARE(menu->Items().size(), 3);
        QCOMPARE(menu->Items().at(0)->Header(), QStringLiteral("File"));
        NativeMenu *file = menu->Items().at(0)->Submenu();
        QVERIFY(file);
        QCOMPARE(file->Items().size(), 3);
        QVERIFY(file->Items().at(1)->IsSeparator());
        QCOMPARE(file->Items().at(0)->Gesture(), QKeySequence(QStringLiteral("Ctrl+N")));
        // Pre-order: New... (Ctrl+N), Rename (F2), Keyboard shortcuts (Ctrl+Shift+F1).
        const auto withGestures = MenuKeys::ItemsWithGestures(menu);
        QCOMPARE(withGestures.size(), 3);
        QCOMPARE(MenuKeys::Bindings(window).size(), 3);
    }

    void aDropDownIsAsWideAsItsLongestItem()
    {
        QQuickWindow *window = Open();
        QVERIFY(window);
        Click(window, QStringLiteral("MenuBarItem_Help"));
        const QString name = QStringLiteral("MenuItem_Keyboard shortcuts and gestures");
        QTRY_VERIFY(Shows(window, name));
        QQuickItem *item = Part(window, name);
        auto *header = item->findChild<QQuickItem *>(QStringLiteral("Header"));
        auto *gesture = item->findChild<QQuickItem *>(QStringLiteral("Gesture"));
        QVERIFY(header && gesture);
        // The whole header shows, a clear gap before its gesture, and the gesture inside.
        const qreal headerEnd = header->mapToItem(item, QPointF(header->implicitWidth(), 0)).x();
        const qreal gestureStart = gesture->mapToItem(item, QPointF(0, 0)).x();
        QVERIFY2(gestureStart - headerEnd >= 12, qPrintable(QStringLiteral("%1 then %2").arg(headerEnd).arg(gestureStart)));
        QVERIFY(gesture->mapToItem(item, QPointF(gesture->implicitWidth(), 0)).x() <= item->width());
        QVERIFY(item->width() <= window->width());
    }

    void gesturesRunEnabledItemsOnly()
    {
        QQuickWindow *window = Open();
        QVERIFY(window);
        QTest::keyClick(window, Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(Ran(window), QStringList{QStringLiteral("new")});
        QTest::keyClick(window, Qt::Key_F2);
        QCOMPARE(Ran(window), (QStringList{QStringLiteral("new"), QStringLiteral("rename")}));
        window->setProperty("canRename", false);
        QTest::keyClick(window, Qt::Key_F2);
        QCOMPARE(Ran(window).size(), 2);
        // Enabled again, the same binding works.
        window->setProperty("canRename", true);
        QTest::keyClick(window, Qt::Key_F2);
        QCOMPARE(Ran(window).size(), 3);
    }

    void theBarDrawsTheItemsWithTheirGesturesAndRunsTheClickedOne()
    {
        QQuickWindow *window = Open();
        QVERIFY(window);
        QVERIFY(Shows(window, QStringLiteral("MenuBarItem_File")));
        QVERIFY(Shows(window, QStringLiteral("MenuBarItem_Edit")));
        QVERIFY(Shows(window, QStringLiteral("MenuBarItem_Help")));
        QVERIFY(!Shows(window, QStringLiteral("MenuItem_New...")));

        Click(window, QStringLiteral("MenuBarItem_File"));
        QTRY_VERIFY(Shows(window, QStringLiteral("MenuItem_New...")));
        QQuickItem *item = Part(window, QStringLiteral("MenuItem_New..."));
        auto *gesture = item->findChild<QQuickItem *>(QStringLiteral("Gesture"));
        QVERIFY(gesture);
        QCOMPARE(gesture->property("text").toString(), QKeySequence(QStringLiteral("Ctrl+N")).toString(QKeySequence::NativeText));
        QVERIFY(Shows(window, QStringLiteral("MenuSeparator")));
        QVERIFY(!Part(window, QStringLiteral("MenuSeparator"))->isEnabled());
        QVERIFY(!Part(window, QStringLiteral("MenuItem_Close"))->findChild<QQuickItem *>(QStringLiteral("Gesture"))->isVisible());

        Click(window, QStringLiteral("MenuItem_Close"));
        QCOMPARE(Ran(window), QStringList{QStringLiteral("close")});
        QTRY_VERIFY(!Shows(window, QStringLiteral("MenuItem_New...")));

        // A disabled item is drawn disabled and does nothing.
        window->setProperty("canRename", false);
        Click(window, QStringLiteral("MenuBarItem_Edit"));
        QTRY_VERIFY(Shows(window, QStringLiteral("MenuItem_Rename")));
        QVERIFY(!Part(window, QStringLiteral("MenuItem_Rename"))->isEnabled());
        Click(window, QStringLiteral("MenuItem_Rename"));
        QCOMPARE(Ran(window).size(), 1);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!Shows(window, QStringLiteral("MenuItem_Rename")));

        // The keyboard opens a drop-down and picks from it.
        Click(window, QStringLiteral("MenuBarItem_Help"));
        QTRY_VERIFY(Shows(window, QStringLiteral("MenuItem_About")));
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(Ran(window).size(), 2);
        QCOMPARE(Ran(window).last(), QStringLiteral("about"));
    }
};

TARNWELL_GUI_TEST_MAIN(NativeMenuBarTest)
#include "NativeMenuBarTest.moc"
