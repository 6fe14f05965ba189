#include "shell/views/QmlTestSupport.h"
#include "shell/views/WindowHost.h"
#include "shell/views/dialogs/DialogService.h"
#include "support/TestMain.h"
#include "support/app/HostedMain.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <memory>

using Tarnwell::Desktop::Dialogs::DialogService;
using Tarnwell::Desktop::Views::WindowHost;
using Tarnwell::Testing::Started;

namespace {

QQuickItem *part(QQuickWindow *window, const char *name)
{
    return window->findChild<QQuickItem *>(QString::fromLatin1(name));
}

void click(QQuickWindow *window, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

}

class DialogServiceTest : public QObject
{
    Q_OBJECT

private:
    std::optional<Tarnwell::Testing::App::HostedMain<>> m_desk;

    // Asks, waits for the window and hands it to the test.
    QQuickWindow *ask(std::unique_ptr<Started<bool>> &answer, DialogService &service)
    {
        answer = std::make_unique<Started<bool>>(
            service.ConfirmAsync(QStringLiteral("Remove the list \"Nightly\"?"), QStringLiteral("This cannot be undone.")));
        auto *window = qobject_cast<QQuickWindow *>(QGuiApplication::modalWindow());
        if (window) {
            window->requestActivate();
            if (!QTest::qWaitForWindowActive(window))
                return nullptr;
        }
        return window;
    }

private slots:
    void init()
    {
        m_desk.emplace(900, 700, QPoint(50, 50));
    }

    void cleanup()
    {
        m_desk.reset();
    }

    void withoutAnOwnerNothingIsAsked()
    {
        DialogService service([]() -> QWindow * { return nullptr; }, m_desk->host);
        const int windows = QGuiApplication::topLevelWindows().size();
        Started<bool> answer(service.ConfirmAsync(QStringLiteral("Run?"), QString()));
        QVERIFY(answer.done());
        QVERIFY(!answer.error());
        QCOMPARE(*answer.value(), false);
        QCOMPARE(QGuiApplication::topLevelWindows().size(), windows);

        DialogService noGetter(nullptr, m_desk->host);
        Started<bool> again(noGetter.ConfirmAsync(QStringLiteral("Run?"), QString()));
        QVERIFY(again.done());
        QCOMPARE(*again.value(), false);
    }

    void showsTheQuestionModallyOverTheOwner()
    {
        QWindow other;
        other.setGeometry(300, 300, 400, 300);
        other.show();
        DialogService service(m_desk->host.OwnerGetter(), m_desk->host);
        std::unique_ptr<Started<bool>> answer;
        QQuickWindow *window = ask(answer, service);
        QVERIFY(window);

        QCOMPARE(window->transientParent(), &other);
        QCOMPARE(window->modality(), Qt::WindowModal);
        QCOMPARE(window->title(), QStringLiteral("Tarnwell"));
        QCOMPARE(window->width(), 480);
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(window->flags() & Qt::WindowType_Mask, Qt::Dialog);
        QQuickItem *question = part(window, "QuestionText");
        QQuickItem *detail = part(window, "DetailText");
        QVERIFY(question && detail);
        QCOMPARE(question->property("text").toString(), QStringLiteral("Remove the list \"Nightly\"?"));
        QCOMPARE(QQmlProperty::read(question, QStringLiteral("font.pixelSize")).toInt(), 16);
        QCOMPARE(QQmlProperty::read(question, QStringLiteral("font.weight")).toInt(), 600);
        QCOMPARE(detail->property("text").toString(), QStringLiteral("This cannot be undone."));
        QCOMPARE(detail->y() - (question->y() + question->height()), 14.0);
        // Margin 20 all round; the height follows the content.
        QCOMPARE(question->mapToScene(QPointF(0, 0)), QPointF(20, 20));
        QQuickItem *no = part(window, "NoButton");
        const QPointF noCorner = no->mapToScene(QPointF(no->width(), no->height()));
        QCOMPARE(noCorner.x() + 20, 480.0);
        QCOMPARE(qRound(noCorner.y()) + 20, window->height());
        QVERIFY(no->width() >= 80 && part(window, "YesButton")->width() >= 80);
        QVERIFY(no->hasActiveFocus());

        window->close();
        QVERIFY(answer->wait());
        QCOMPARE(*answer->value(), false);
    }

    void answers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("expected");
        QTest::newRow("Yes") << QStringLiteral("yes") << true;
        QTest::newRow("No") << QStringLiteral("no") << false;
        QTest::newRow("Enter") << QStringLiteral("enter") << false;
        QTest::newRow("Enter with Yes focused") << QStringLiteral("enter on yes") << false;
        QTest::newRow("Escape") << QStringLiteral("escape") << false;
        QTest::newRow("closed") << QStringLiteral("close") << false;
    }

    void answers()
    {
        QFETCH(QString, action);
        QFETCH(bool, expected);
        DialogService service(m_desk->host.OwnerGetter(), m_desk->host);
        std::unique_ptr<Started<bool>> answer;
        QQuickWindow *window = ask(answer, service);
        QVERIFY(window);
        QPointer<QQuickWindow> shown(window);

        if (action == QStringLiteral("yes")) {
            click(window, part(window, "YesButton"));
        } else if (action == QStringLiteral("no")) {
            click(window, part(window, "NoButton"));
        } else if (action == QStringLiteral("enter")) {
            QTest::keyClick(window, Qt::Key_Return);
        } else if (action == QStringLiteral("enter on yes")) {
            part(window, "YesButton")->forceActiveFocus();
            QVERIFY(part(window, "YesButton")->hasActiveFocus());
            QTest::keyClick(window, Qt::Key_Enter);
        } else if (action == QStringLiteral("escape")) {
            QTest::keyClick(window, Qt::Key_Escape);
        } else {
            window->close();
        }

        QVERIFY(answer->wait());
        QVERIFY(!answer->error());
        QCOMPARE(*answer->value(), expected);
        QTRY_VERIFY(!shown);
        QCOMPARE(m_desk->host.Owner(), &m_desk->main);
    }
};

TARNWELL_GUI_TEST_MAIN(DialogServiceTest)
#include "DialogServiceTest.moc"
