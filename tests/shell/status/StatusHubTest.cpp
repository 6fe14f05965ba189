#include "shell/status/StatusHub.h"
#include "support/TestMain.h"

#include <QPointer>
#include <QSignalSpy>
#include <QWindow>

#include <memory>

using Tarnwell::Desktop::Status::IBusyNote;
using Tarnwell::Desktop::Status::StatusHub;

namespace {

struct Note final : IBusyNote {
    QString text;
    explicit Note(QString text = QString()) : text(std::move(text)) {}
    QString Text() const override { return text; }
};

}

class StatusHubTest : public QObject
{
    Q_OBJECT

private slots:
    void oneHubPerWindowThatGoesWithIt()
    {
        QCOMPARE(StatusHub::Of(nullptr), nullptr);
        auto window = std::make_unique<QWindow>();
        QWindow other;
        QPointer<StatusHub> hub = StatusHub::Of(window.get());
        QVERIFY(hub);
        QCOMPARE(StatusHub::Of(window.get()), hub.data());
        QVERIFY(StatusHub::Of(&other) != hub.data());
        QVERIFY(!hub->HasBar());
        QVERIFY(hub->Busy().isEmpty());
        QVERIFY(!hub->Message());
        window.reset();
        QVERIFY(!hub);
    }

    void doingIsTheLastStartedNoteWithText()
    {
        QWindow window;
        StatusHub *hub = StatusHub::Of(&window);
        QSignalSpy changed(hub, &StatusHub::Changed);
        Note reading(QStringLiteral("Reading")), blank(QStringLiteral("  ")), writing(QStringLiteral("Writing"));

        QVERIFY(!hub->Doing());
        hub->Start(&reading);
        hub->Start(&blank);
        QCOMPARE(hub->Doing(), QStringLiteral("Reading"));
        hub->Start(&writing);
        QCOMPARE(hub->Doing(), QStringLiteral("Writing"));
        // Starting a note again moves it to the end.
        hub->Start(&reading);
        QCOMPARE(hub->Busy(), (QList<const IBusyNote *>{&blank, &writing, &reading}));
        QCOMPARE(hub->Doing(), QStringLiteral("Reading"));
        QCOMPARE(changed.size(), 4);

        QVERIFY(hub->Stop(&reading));
        QVERIFY(!hub->Stop(&reading));
        QCOMPARE(changed.size(), 5);
        QCOMPARE(hub->Doing(), QStringLiteral("Writing"));
        writing.text.clear();
        QVERIFY(!hub->Doing());
    }

    void theMessageIsTheLastNonBlankTextSaid()
    {
        QWindow window;
        StatusHub *hub = StatusHub::Of(&window);
        QSignalSpy changed(hub, &StatusHub::Changed);
        QObject a, b;

        hub->Say(&a, QStringLiteral("Saved."));
        hub->Say(&b, QStringLiteral("Copied."));
        QCOMPARE(hub->Message(), QStringLiteral("Copied."));
        QCOMPARE(hub->MessageNote(), &b);
        // A going blank after B spoke changes nothing.
        hub->Say(&a, QStringLiteral(" "));
        QCOMPARE(hub->Message(), QStringLiteral("Copied."));
        // B going blank clears it; A's older text does not come back.
        hub->Say(&b, QString());
        QVERIFY(!hub->Message());
        QCOMPARE(hub->MessageNote(), nullptr);
        QCOMPARE(changed.size(), 4);
    }

    void aBarOnceAttachedStays()
    {
        QWindow window;
        StatusHub *hub = StatusHub::Of(&window);
        QSignalSpy changed(hub, &StatusHub::Changed);
        hub->AttachBar();
        QVERIFY(hub->HasBar());
        hub->Raise();
        QCOMPARE(changed.size(), 2);
    }
};

TARNWELL_GUI_TEST_MAIN(StatusHubTest)
#include "StatusHubTest.moc"
