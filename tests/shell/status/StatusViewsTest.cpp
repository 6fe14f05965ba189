#include "shell/status/StatusHub.h"
#include "shell/views/QmlTestSupport.h"
#include "shell/views/status/BusyNoteTracker.h"
#include "support/TestMain.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

using Tarnwell::Desktop::Status::StatusHub;
using Tarnwell::Desktop::Views::BusyNoteTracker;

namespace {

// A window with two busy notes (A inside a panel) and two status notes; the status bar
// comes with `bar: true`.
const QByteArray WindowQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarnwell.Desktop

Window {
    property bool bar: false
    width: 640
    height: 400
    ColumnLayout {
        anchors.fill: parent
        Item {
            objectName: "Panel"
            implicitWidth: a.implicitWidth
            implicitHeight: a.implicitHeight
            BusyNote { id: a; objectName: "A"; active: false }
        }
        BusyNote { objectName: "B"; active: false }
        StatusNote { objectName: "NoteA" }
        StatusNote { objectName: "NoteB" }
        Loader {
            objectName: "BarLoader"
            active: bar
            Layout.fillWidth: true
            sourceComponent: StatusBar { tools: Button { objectName: "Toggle"; text: "Assistant" } }
        }
    }
}
)";

class StatusWindow
{
public:
    explicit StatusWindow(QQmlEngine &engine, bool bar = false)
    {
        QQmlComponent component(&engine);
        component.setData(WindowQml, QUrl(QStringLiteral("qrc:/StatusViewsTest.qml")));
        m_window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties({{QStringLiteral("bar"), bar}})));
        if (!m_window)
            qWarning().noquote() << component.errorString();
    }

    QQuickWindow *window() const { return m_window.get(); }
    QQuickItem *item(const char *name) const
    {
        auto *found = m_window->findChild<QQuickItem *>(QString::fromLatin1(name));
        if (!found)
            qWarning() << "no item" << name;
        return found;
    }
    void set(const char *name, const char *property, const QVariant &value) const
    {
        QVERIFY(QQmlProperty::write(item(name), QString::fromLatin1(property), value));
    }
    QString barText(const char *name) const { return item(name)->property("text").toString(); }
    StatusHub *hub() const { return StatusHub::Of(m_window.get()); }
    int showing() const { return BusyNoteTracker::Showing(m_window.get()); }
    void attachBar() const { m_window->setProperty("bar", true); }

private:
    std::unique_ptr<QQuickWindow> m_window;
};

}

class StatusViewsTest : public QObject
{
    Q_OBJECT

private:
    QQmlEngine m_engine;

private slots:
    void initTestCase() { m_engine.addImportPath(QStringLiteral("qrc:/")); }

    void theBarShowsTheLatestNoteWithText()
    {
        StatusWindow view(m_engine, true);
        QVERIFY(view.window());
        QVERIFY(!view.item("Bar")->isVisible());
        QCOMPARE(view.barText("DoingText"), QString());

        view.set("A", "text", QStringLiteral("Reading the script"));
        view.set("A", "active", true);
        view.set("B", "active", true);
        QVERIFY(view.item("Bar")->isVisible());
        QCOMPARE(view.barText("DoingText"), QStringLiteral("Reading the script"));

        view.set("A", "text", QStringLiteral(" "));
        QCOMPARE(view.barText("DoingText"), QStringLiteral("Working..."));

        view.set("A", "active", false);
        view.set("B", "active", false);
        QVERIFY(!view.item("Bar")->isVisible());
        QCOMPARE(view.barText("DoingText"), QString());
        QCOMPARE(view.item("Tools")->property("contentItem").value<QQuickItem *>(), view.item("Toggle"));
    }

    void aNoteStartedAgainComesLast()
    {
        StatusWindow view(m_engine, true);
        view.set("A", "text", QStringLiteral("Reading"));
        view.set("B", "text", QStringLiteral("Writing"));
        view.set("A", "active", true);
        view.set("B", "active", true);
        QCOMPARE(view.barText("DoingText"), QStringLiteral("Writing"));
        view.set("A", "active", false);
        view.set("A", "active", true);
        QCOMPARE(view.barText("DoingText"), QStringLiteral("Reading"));
    }

    void onlyTheNotesOwnFlagStopsItCounting()
    {
        StatusWindow view(m_engine);
        view.set("A", "active", true);
        QCOMPARE(view.showing(), 1);
        QCOMPARE(view.hub()->Busy().size(), 1);

        view.set("Panel", "visible", false);
        QVERIFY(!view.item("A")->isVisible());
        QCOMPARE(view.showing(), 1);
        QCOMPARE(view.hub()->Busy().size(), 1);

        view.set("A", "active", false);
        QCOMPARE(view.showing(), 0);
        QVERIFY(view.hub()->Busy().isEmpty());
    }

    void theBusyCursorStaysUntilTheLastNoteStops()
    {
        StatusWindow view(m_engine);
        view.set("A", "active", true);
        view.set("B", "active", true);
        QCOMPARE(view.showing(), 2);
        QCOMPARE(view.window()->cursor().shape(), Qt::BusyCursor);
        view.set("A", "active", false);
        QCOMPARE(view.showing(), 1);
        QCOMPARE(view.window()->cursor().shape(), Qt::BusyCursor);
        view.set("B", "active", false);
        QCOMPARE(view.showing(), 0);
        QCOMPARE(view.window()->cursor().shape(), Qt::ArrowCursor);
    }

    void theMessageIsWhatTheLastNoteSaid()
    {
        StatusWindow view(m_engine, true);
        view.set("NoteA", "text", QStringLiteral("Saved."));
        QCOMPARE(view.barText("MessageText"), QStringLiteral("Saved."));
        view.set("NoteB", "text", QStringLiteral("Copied 3 rows."));
        QCOMPARE(view.barText("MessageText"), QStringLiteral("Copied 3 rows."));
        QQuickItem *message = view.item("MessageText");
        QCOMPARE(QQmlProperty(message, QStringLiteral("ToolTip.text"), qmlContext(message)).read().toString(),
                 QStringLiteral("Copied 3 rows."));
        view.set("NoteA", "text", QString());
        QCOMPARE(view.barText("MessageText"), QStringLiteral("Copied 3 rows."));
        view.set("NoteB", "text", QString());
        QCOMPARE(view.barText("MessageText"), QString());
        view.set("NoteA", "text", QStringLiteral("Saved again."));
        QCOMPARE(view.barText("MessageText"), QStringLiteral("Saved again."));

        // A note that leaves the window takes its message with it.
        delete view.item("NoteA");
        QCOMPARE(view.barText("MessageText"), QString());
    }

    void withoutABarNotesShowInPlace()
    {
        StatusWindow view(m_engine);
        QVERIFY(!view.item("NoteA")->isVisible());
        view.set("NoteA", "text", QStringLiteral("Saved."));
        view.set("NoteB", "text", QStringLiteral("Copied."));
        QVERIFY(view.item("NoteA")->isVisible());
        QVERIFY(view.item("NoteB")->isVisible());
        view.set("NoteB", "text", QStringLiteral("  "));
        QVERIFY(!view.item("NoteB")->isVisible());

        view.set("B", "text", QStringLiteral("Listing databases"));
        view.set("B", "active", true);
        QVERIFY(view.item("B")->isVisible());
        auto *note = view.item("B")->findChild<QQuickItem *>(QStringLiteral("Note"));
        QVERIFY(note && note->isVisible());
        QCOMPARE(note->property("text").toString(), QStringLiteral("Listing databases"));
        view.set("B", "text", QString());
        QVERIFY(!note->isVisible());
        QVERIFY(view.item("B")->isVisible());
    }

    void attachingABarHidesNotesAndCollapsesBusyNotes()
    {
        StatusWindow view(m_engine);
        view.set("NoteA", "text", QStringLiteral("Saved."));
        view.set("A", "text", QStringLiteral("Reading"));
        view.set("A", "active", true);
        QVERIFY(view.item("NoteA")->isVisible());
        QVERIFY(view.item("A")->isVisible());
        QVERIFY(view.item("A")->height() > 0);

        view.attachBar();
        QVERIFY(view.hub()->HasBar());
        QVERIFY(!view.item("NoteA")->isVisible());
        QVERIFY(!view.item("A")->isVisible());
        QVERIFY(!view.item("A")->findChild<QQuickItem *>(QStringLiteral("Body"))->isVisible());
        QCOMPARE(view.showing(), 1);
        QCOMPARE(view.barText("DoingText"), QStringLiteral("Reading"));
        QCOMPARE(view.barText("MessageText"), QStringLiteral("Saved."));

        // A note that starts later collapses at once; one that stops stays collapsed.
        view.set("B", "active", true);
        QVERIFY(!view.item("B")->isVisible());
        view.set("A", "active", false);
        view.set("A", "active", true);
        QVERIFY(!view.item("A")->isVisible());

        // The bar leaving does not bring the notes back.
        view.window()->setProperty("bar", false);
        QVERIFY(view.hub()->HasBar());
        QVERIFY(!view.item("NoteA")->isVisible());
    }

    void aNoteMovedToAnotherWindowTakesItsCount()
    {
        StatusWindow first(m_engine), second(m_engine);
        first.set("A", "active", true);
        QCOMPARE(first.showing(), 1);
        first.item("A")->setParentItem(second.window()->contentItem());
        QCOMPARE(first.showing(), 0);
        QCOMPARE(second.showing(), 1);
        QVERIFY(first.hub()->Busy().isEmpty());
        QCOMPARE(second.hub()->Busy().size(), 1);
        QCOMPARE(second.window()->cursor().shape(), Qt::BusyCursor);
        QCOMPARE(first.window()->cursor().shape(), Qt::ArrowCursor);
        first.item("A")->setParentItem(nullptr);
        QCOMPARE(second.showing(), 0);
    }
};

TARNWELL_GUI_TEST_MAIN(StatusViewsTest)
#include "StatusViewsTest.moc"
