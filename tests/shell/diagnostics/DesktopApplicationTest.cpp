#include "shell/application/DesktopApplication.h"

#include "core/Errors.h"
#include "shell/tasks/DetachedTask.h"
#include "support/TestMain.h"

#include <QCoro/QCoroTimer>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <thread>

using Tarnwell::Core::InvalidOperationException;
using Tarnwell::Desktop::Application::DesktopApplication;
using Tarnwell::Desktop::Tasks::DetachedTask;

namespace {

struct Caught {
    QStringList messages;
    QList<QThread *> threads;
};

QCoro::Task<void> FailLater(QString message)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1);
    co_await timer;
    throw InvalidOperationException(message);
}

QCoro::Task<int> FailNow()
{
    throw InvalidOperationException(QStringLiteral("at once"));
    co_return 1;
}

}

class DesktopApplicationTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_caught = std::make_shared<Caught>();
        auto caught = m_caught;
        DesktopApplication::Instance()->SetScreenErrorHandler([caught](std::exception_ptr error) {
            caught->messages << Tarnwell::Core::messageOf(error);
            caught->threads << QThread::currentThread();
            return true;
        });
    }

    void cleanup()
    {
        DesktopApplication::Instance()->SetScreenErrorHandler({});
        DesktopApplication::Instance()->SetMainWindow(nullptr);
    }

    void anExceptionEscapingATimerGoesToTheHandler()
    {
        QTimer::singleShot(0, this, [] { throw InvalidOperationException(QStringLiteral("from a timer")); });
        QTRY_COMPARE(m_caught->messages, QStringList{QStringLiteral("from a timer")});
        // The event loop goes on.
        bool ranAfter = false;
        QTimer::singleShot(0, this, [&] { ranAfter = true; });
        QTRY_VERIFY(ranAfter);
    }

    void anExceptionEscapingAQueuedSlotGoesToTheHandler()
    {
        QMetaObject::invokeMethod(
            this, [] { throw std::runtime_error("from a queued call"); }, Qt::QueuedConnection);
        QTRY_COMPARE(m_caught->messages, QStringList{QStringLiteral("from a queued call")});
    }

    void aStartedTaskFailsToTheHandlerOnTheUiThread()
    {
        DetachedTask::Start(FailLater(QStringLiteral("later")));
        DetachedTask::Start(FailNow());
        QTRY_COMPARE(m_caught->messages.size(), 2);
        QVERIFY(m_caught->messages.contains(QStringLiteral("later")));
        QVERIFY(m_caught->messages.contains(QStringLiteral("at once")));
        QCOMPARE(m_caught->threads, (QList<QThread *>{qApp->thread(), qApp->thread()}));
    }

    void aScreenErrorRaisedOnAnotherThreadArrivesOnTheUiThread()
    {
        std::thread worker([] {
            DesktopApplication::RaiseScreenError(std::make_exception_ptr(InvalidOperationException(QStringLiteral("posted"))));
        });
        worker.join();
        QTRY_COMPARE(m_caught->messages, QStringList{QStringLiteral("posted")});
        QCOMPARE(m_caught->threads, QList<QThread *>{qApp->thread()});
    }

    void tracksOpenWindowsInTheOrderTheyOpened()
    {
        DesktopApplication *app = DesktopApplication::Instance();
        QCOMPARE(app->OwnerWindow(), nullptr);
        QWindow main;
        app->SetMainWindow(&main);
        QCOMPARE(app->OwnerWindow(), &main);

        main.show();
        QWindow dialog;
        dialog.setTransientParent(&main);
        dialog.show();
        QCOMPARE(app->OpenWindows(), (QList<QWindow *>{&main, &dialog}));
        QCOMPARE(app->OwnerWindow(), &dialog);

        // Hidden windows are passed over; a closed one leaves the list.
        dialog.hide();
        QCOMPARE(app->OwnerWindow(), &main);
        dialog.show();
        QCOMPARE(app->OwnerWindow(), &dialog);
        QVERIFY(dialog.close());
        QCOMPARE(app->OpenWindows(), QList<QWindow *>{&main});

        {
            QWindow later;
            later.show();
            QCOMPARE(app->OwnerWindow(), &later);
        }
        QCOMPARE(app->OpenWindows(), QList<QWindow *>{&main});
        main.hide();
        QCOMPARE(app->OwnerWindow(), &main);
    }

private:
    std::shared_ptr<Caught> m_caught;
};

TARNWELL_TEST_MAIN_IMPL(Tarnwell::Desktop::Application::DesktopApplication, DesktopApplicationTest)
#include "DesktopApplicationTest.moc"
