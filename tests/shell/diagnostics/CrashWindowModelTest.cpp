#include "shell/diagnostics/CrashWindowModel.h"

#include "shell/diagnostics/LogsFolder.h"
#include "support/TempDataFolder.h"
#include "support/TestMain.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QWindow>

using Tarnwell::Desktop::Diagnostics::CrashWindowModel;
using Tarnwell::Desktop::Diagnostics::LogsFolder;

namespace {

class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

}

class CrashWindowModelTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_catcher = std::make_unique<UrlCatcher>();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), m_catcher.get(), "open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), m_catcher.get(), "open");
    }

    void cleanup()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    }

    void textsForTheLastRun()
    {
        const CrashWindowModel model(QStringLiteral("Tarnwell SQL Fanwick"), QStringLiteral("the report"), true);
        QCOMPARE(model.property("title").toString(), QStringLiteral("Tarnwell SQL Fanwick"));
        QCOMPARE(model.property("heading").toString(), QStringLiteral("Tarnwell SQL Fanwick closed unexpectedly last time"));
        QCOMPARE(model.property("note").toString(),
                 QStringLiteral("Here is what happened. To help us fix it, copy the details and send them to "
                                "support@tarnwell.com."));
        QCOMPARE(model.property("details").toString(), QStringLiteral("the report"));
        QCOMPARE(model.property("emailToolTip").toString(),
                 QStringLiteral("Write to support@tarnwell.com, then paste the details"));
        QCOMPARE(model.property("mailSubject").toString(), QStringLiteral("Tarnwell SQL Fanwick 1.0.0 crash"));
        QCOMPARE(model.property("statusText").toString(), QString());
    }

    void textsForThisRun()
    {
        const CrashWindowModel model(QStringLiteral("Tarnwell SQL Fanwick"), QStringLiteral("r"), false);
        QCOMPARE(model.Heading(), QStringLiteral("Tarnwell SQL Fanwick hit a problem it did not expect"));
        QCOMPARE(model.Note(),
                 QStringLiteral("You can keep working, but if something looks wrong, close the app and open it again. "
                                "To help us fix it, copy the details and send them to support@tarnwell.com."));
    }

    void designTimeSubject()
    {
        QCOMPARE(CrashWindowModel().MailSubject(), QStringLiteral("Tarnwell crash"));
    }

    void copyDetailsPutsTheReportOnTheClipboard()
    {
        CrashWindowModel model(QStringLiteral("T"), QStringLiteral("line 1\r\nline 2\r\n"), false);
        QSignalSpy status(&model, &CrashWindowModel::statusTextChanged);
        model.copyDetails();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("line 1\r\nline 2\r\n"));
        QCOMPARE(model.StatusText(), QStringLiteral("Copied."));
        QCOMPARE(status.count(), 1);
    }

    void emailSupportOpensAMailWithTheSubject()
    {
        CrashWindowModel model(QStringLiteral("Tarnwell SQL Fanwick"), QStringLiteral("r"), false);
        model.emailSupport();
        QCOMPARE(m_catcher->urls.size(), 1);
        QCOMPARE(m_catcher->urls[0].toString(QUrl::FullyEncoded),
                 QStringLiteral("mailto:support@tarnwell.com?subject=Tarnwell%20SQL%20Fanwick%201.0.0%20crash"));
    }

    void openLogsFolderMakesAndOpensTheFolder()
    {
        Tarnwell::Testing::TempDataFolder data;
        CrashWindowModel model(QStringLiteral("T"), QStringLiteral("r"), false);
        model.openLogsFolder(nullptr);
        QCOMPARE(m_catcher->urls, QList<QUrl>());
        QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral("logs"))));

        QWindow window;
        model.openLogsFolder(&window);
        QCOMPARE(m_catcher->urls, QList<QUrl>{QUrl::fromLocalFile(data.filePath(QStringLiteral("logs")))});
        QVERIFY(QFileInfo(data.filePath(QStringLiteral("logs"))).isDir());
        QCOMPARE(LogsFolder::Path(), data.filePath(QStringLiteral("logs")));
    }

    void aFolderThatCannotBeMadeIsStillAskedFor()
    {
        Tarnwell::Testing::TempDataFolder data;
        QFile blocker(data.appDataFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QWindow window;
        QCoro::Task<void> opening = LogsFolder::OpenAsync(&window);
        QVERIFY(opening.isReady());
        QCOMPARE(m_catcher->urls.size(), 1);
    }

private:
    std::unique_ptr<UrlCatcher> m_catcher;
};

TARNWELL_GUI_TEST_MAIN(CrashWindowModelTest)
#include "CrashWindowModelTest.moc"
