#include "assistant/AssistantException.h"
#include "assistant/AssistantSecrets.h"
#include "assistant/AssistantService.h"
#include "assistant/AssistantSettingsStore.h"
#include "shell/conversation/AssistantViewModel.h"
#include "shell/conversation/ScriptedProvider.h"
#include "support/TestMain.h"
#include "support/app/SetUpAssistant.h"
#include "support/app/ImageFiles.h"
#include "support/app/QmlWindows.h"
#include "shell/views/QmlTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>

using namespace Tarnwell::Assistant;
using namespace Tarnwell::Testing;
using namespace Tarnwell::Desktop::ViewModels;

namespace {

// A long result: twenty lines.
QCoro::Task<QString> LongResult(AssistantCall, std::stop_token)
{
    QStringList lines;
    for (int line = 1; line <= 20; ++line)
        lines.append(QStringLiteral("line %1").arg(line));
    co_return lines.join(QLatin1Char('\n'));
}

QByteArray Png(int width, int height)
{
    return Tarnwell::Testing::App::SolidPng(width, height, Qt::darkCyan, QImage::Format_RGB32);
}

}

// The conversation as the assistant panel shows and drives it.
class AssistantPanelConversationTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    std::shared_ptr<ScriptedProvider> m_provider;
    std::unique_ptr<Tarnwell::Testing::App::SetUpAssistant> m_assistant;
    std::unique_ptr<AssistantViewModel> m_conversation;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;

    QQuickItem *part(const char *name) const
    {
        QQuickItem *item = m_window->findChild<QQuickItem *>(QLatin1StringView(name));
        if (!item)
            qWarning("No part named %s", name);
        return item;
    }

    // Delegates belong to their repeater, not to the item they sit in: the visual tree
    // is searched instead.
    static void collect(QQuickItem *item, const char *name, QList<QQuickItem *> &found)
    {
        for (QQuickItem *child : item->childItems()) {
            if (child->objectName() == QLatin1StringView(name))
                found.append(child);
            collect(child, name, found);
        }
    }

    static QList<QQuickItem *> all(QQuickItem *within, const char *name)
    {
        QList<QQuickItem *> found;
        if (within)
            collect(within, name, found);
        return found;
    }

    QQuickItem *in(QQuickItem *within, const char *name) const
    {
        const QList<QQuickItem *> found = all(within, name);
        if (found.isEmpty()) {
            qWarning("No part named %s", name);
            return nullptr;
        }
        return found.first();
    }

    QString textIn(QQuickItem *within, const char *name) const
    {
        QQuickItem *item = in(within, name);
        return item ? item->property("text").toString() : QString();
    }

    QQuickItem *messageAt(int row) const
    {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(part("Messages"), "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
        return item;
    }

    void grab(const QString &name)
    {
        const QString folder = qEnvironmentVariable("TARNWELL_SCREENSHOTS");
        if (!folder.isEmpty())
            m_window->grabWindow().save(QDir(folder).filePath(name));
    }

    void click(QQuickItem *item)
    {
        QVERIFY(item);
        QVERIFY(item->isVisible());
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

    void click(const char *name)
    {
        QQuickItem *item = part(name);
        QVERIFY(item);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }

private slots:
    void init()
    {
        AssistantSettings settings;
        settings.Provider = AssistantProvider::Anthropic;
        settings.Model = QStringLiteral("claude-test");
        m_provider = std::make_shared<ScriptedProvider>();
        m_assistant = std::make_unique<Tarnwell::Testing::App::SetUpAssistant>(
            m_folder.filePath(QStringLiteral("assistant.json")), settings, QStringLiteral("sk-test"), m_provider);
        AssistantActions actions;
        actions.Offered = Tarnwell::Assistant::AssistantListOf(QList<AssistantAction>{
            {QStringLiteral("run_script"), QStringLiteral("Runs it."), QStringLiteral("{\"type\":\"object\"}"), true}});
        actions.Run = Tarnwell::Assistant::AssistantRunFunction(&LongResult);
        m_conversation = std::make_unique<AssistantViewModel>(*m_assistant->service, [] { return Tarnwell::Assistant::AssistantContext{}; },
                                                              nullptr, actions);

        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        m_window = Tarnwell::Testing::App::ShowQmlWindow(*m_engine, AssistantPanelWindowQml(500, 700), QUrl(QStringLiteral("qrc:/test/Window.qml")),
                                      Tarnwell::Testing::App::ObjectProperty(QStringLiteral("conversation"), m_conversation.get()));
        QVERIFY(m_window);
    }

    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        m_conversation.reset();
    }

    void panelShowsAndDrivesTheConversation()
    {
        QCOMPARE(part("UsingText")->property("text").toString(), QStringLiteral("Anthropic, claude-test"));
        QVERIFY(!part("SetUpCard")->isVisible());
        // The panel gives the clipboard writer to a conversation without a copy function.
        QVERIFY(m_conversation->CopyHook());

        m_provider->Steps = {ScriptedStep{{QStringLiteral("Fo"), QStringLiteral("ur.")}, TextReply(QStringLiteral("Four.")), nullptr, false}};
        m_conversation->SetInput(QStringLiteral("How many databases?"));
        QCOMPARE(part("Question")->property("text").toString(), QStringLiteral("How many databases?"));
        QVERIFY(part("AskButton")->isEnabled());
        click("AskButton");
        QTRY_VERIFY(!m_conversation->IsBusy());
        QCOMPARE(m_conversation->Messages()->Count(), 2);
        QCOMPARE(part("Messages")->property("count").toInt(), 2);
        QCOMPARE(part("Question")->property("text").toString(), QString());
        QVERIFY(part("ClearButton")->isEnabled());

        // A failed question comes back to the box, its failure on the error line.
        m_provider->Steps = {ScriptedStep{{}, {}, std::make_exception_ptr(AssistantException(QStringLiteral("Anthropic answered 401: bad key."))), false}};
        m_conversation->SetInput(QStringLiteral("And tables?"));
        click("AskButton");
        QTRY_VERIFY(!m_conversation->IsBusy());
        QCOMPARE(part("ErrorText")->property("text").toString(), QStringLiteral("Anthropic answered 401: bad key."));
        QCOMPARE(part("Question")->property("text").toString(), QStringLiteral("And tables?"));
        QCOMPARE(part("Messages")->property("count").toInt(), 2);

        click("ClearButton");
        QCOMPARE(part("Messages")->property("count").toInt(), 0);
        QVERIFY(!part("ClearButton")->isEnabled());
        QCOMPARE(part("ErrorText")->property("text").toString(), QString());
    }

    void templatesShowEveryKindOfMessage_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void templatesShowEveryKindOfMessage()
    {
        QFETCH(bool, dark);
        m_window->setProperty("dark", dark);
        QStringList copied;
        m_conversation->SetCopyHook([&copied](const QString &text) {
            copied.append(text);
            return true;
        });
        m_provider->Steps = {
            ScriptedStep{{}, CallsReply({AssistantCall{QStringLiteral("c1"), QStringLiteral("run_script"),
                                                       QStringLiteral("{\"name\":\"fix\",\"text\":\"SELECT 1 FROM t\"}")}},
                                        QStringLiteral("Running `fix` now.")),
                         nullptr, false},
            ScriptedStep{{}, TextReply(QStringLiteral("Done: `dbo.T` has <b>1</b> row <img src=http://127.0.0.1:1/x.png>.\n"
                                                      "```sql\nSELECT 1;\n```")),
                         nullptr, false}};
        m_conversation->SetInput(QStringLiteral("Run it"));
        m_provider->Held = true;
        click("AskButton");
        // The answer waits for its first words.
        QTRY_VERIFY(messageAt(1));
        QQuickItem *answer = messageAt(1);
        QVERIFY(in(answer, "Thinking")->isVisible());
        QCOMPARE(textIn(answer, "Thinking"), QStringLiteral("Thinking..."));
        QVERIFY(!in(messageAt(0), "Thinking")->isVisible());
        QVERIFY(!in(messageAt(0), "CopyButton")->isVisible());
        QCOMPARE(textIn(messageAt(0), "Who"), QStringLiteral("You"));
        m_provider->Held = false;

        // The changing action waits for Run or Skip.
        QTRY_VERIFY(m_conversation->Pending());
        QQuickItem *action = messageAt(1);
        QCOMPARE(textIn(action, "Who"), QStringLiteral("Action: run_script"));
        QCOMPARE(textIn(action, "Arguments"), QStringLiteral("name: fix\ntext: SELECT 1 FROM t"));
        QVERIFY(!in(action, "Thinking")->isVisible());
        QVERIFY(in(action, "Decision")->isVisible());
        QVERIFY(in(action, "SkipButton")->isVisible());
        QVERIFY(!in(action, "CopyButton")->isVisible());
        QCOMPARE(textIn(action, "Prose"), QStringLiteral("Running fix now."));
        grab(QStringLiteral("panel-pending-%1.png").arg(dark ? u"dark" : u"light"));
        click(in(action, "CopyCommandButton"));
        QCOMPARE(copied, QStringList{QStringLiteral("SELECT 1 FROM t")});
        click(in(action, "RunButton"));
        QTRY_VERIFY(!m_conversation->IsBusy());
        QCOMPARE(m_conversation->ErrorText(), QString());

        // Its result scrolls beyond 140.
        QVERIFY(!in(action, "Decision")->isVisible());
        QVERIFY(textIn(action, "Result").startsWith(QStringLiteral("line 1\nline 2")));
        QCOMPARE(in(action, "ResultView")->height(), 140.0);
        QVERIFY(in(action, "CopyButton")->isVisible());
        QVERIFY(!in(action, "Note")->isVisible());

        // The final answer: prose with inline code, shown as plain text, and a code block.
        answer = messageAt(2);
        QCOMPARE(textIn(answer, "Who"), QStringLiteral("Assistant"));
        QVERIFY(!in(answer, "Thinking")->isVisible());
        QCOMPARE(textIn(answer, "Prose"), QStringLiteral("Done: dbo.T has <b>1</b> row <img src=http://127.0.0.1:1/x.png>."));
        QCOMPARE(in(answer, "Prose")->property("textFormat").toInt(), int(Qt::PlainText));
        // The second block is the code; the first, prose, hides its code part.
        QCOMPARE(all(answer, "Block").size(), 2);
        QVERIFY(!all(answer, "Code").first()->isVisible());
        QVERIFY(all(answer, "Code").last()->isVisible());
        QVERIFY(!all(answer, "Prose").last()->isVisible());
        QCOMPARE(all(answer, "Language").last()->property("text").toString(), QStringLiteral("sql"));
        QCOMPARE(all(answer, "CodeText").last()->property("text").toString(), QStringLiteral("SELECT 1;"));
        click(all(answer, "CopyCodeButton").last());
        QCOMPARE(copied.last(), QStringLiteral("SELECT 1;"));
        click(in(answer, "CopyButton"));
        QCOMPARE(copied.last(), m_conversation->Messages()->At<AssistantMessageViewModel>(2)->Text());
        grab(QStringLiteral("panel-answered-%1.png").arg(dark ? u"dark" : u"light"));
    }

    void skipAnswersThePendingAction()
    {
        m_provider->Steps = {
            ScriptedStep{{}, CallsReply({AssistantCall{QStringLiteral("c1"), QStringLiteral("run_script"), QStringLiteral("{}")}}),
                         nullptr, false},
            ScriptedStep{{}, TextReply(QStringLiteral("Fine.")), nullptr, false}};
        m_conversation->SetInput(QStringLiteral("Run it"));
        click("AskButton");
        QTRY_VERIFY(m_conversation->Pending());
        QQuickItem *action = messageAt(1);
        QVERIFY(!in(action, "CopyCommandButton")->isVisible());
        click(in(action, "SkipButton"));
        QTRY_VERIFY(!m_conversation->IsBusy());
        QCOMPARE(textIn(action, "Result"), QStringLiteral("The user said no, so this did not run."));
        QVERIFY(in(action, "Note")->isVisible());
        QCOMPARE(textIn(action, "Note"), QStringLiteral("Skipped."));
    }

    void attachedImagesShowThumbnailsAndRemove()
    {
        QVERIFY(m_conversation->AddImage(QStringLiteral("image/png"), Png(300, 40)));
        QVERIFY(m_conversation->AddImage(QStringLiteral("image/png"), Png(20, 200)));
        QTRY_VERIFY(part("AttachedImages")->isVisible());
        const QList<QQuickItem *> thumbs = all(part("AttachedImages"), "AttachedImage");
        QCOMPARE(thumbs.size(), 2);
        for (QQuickItem *thumb : thumbs) {
            QCOMPARE(thumb->childItems().isEmpty(), false);
            QQuickItem *thumbnail = nullptr;
            QList<QQuickItem *> children;
            collect(thumb, "", children);
            for (QQuickItem *child : children) {
                if (QByteArray(child->metaObject()->className()).contains("CoverImage"))
                    thumbnail = child;
            }
            QVERIFY(thumbnail);
            QCOMPARE(thumbnail->width(), 96.0);
            QCOMPARE(thumbnail->height(), 64.0);
            QVERIFY(thumbnail->property("hasImage").toBool());
            QCOMPARE(thumbnail->property("clipShape").toInt(), 0); // a rectangle
        }
        grab(QStringLiteral("panel-attached.png"));
        // Removing the second leaves the first.
        QObject *first = m_conversation->Attached()->at(0);
        QQuickItem *second = nullptr;
        for (QQuickItem *thumb : thumbs) {
            if (thumb->property("item").value<QObject *>() != first)
                second = thumb;
        }
        QVERIFY(second);
        // The row lays its thumbnails out side by side before a click can reach one.
        QTRY_VERIFY(second->x() > 0 || thumbs.first()->x() > 0);
        QTest::qWait(50);
        click(in(second, "RemoveImageButton"));
        QCOMPARE(m_conversation->Attached()->Count(), 1);
        QCOMPARE(m_conversation->Attached()->at(0), first);
        click(in(part("AttachedImages"), "RemoveImageButton"));
        QCOMPARE(m_conversation->Attached()->Count(), 0);
        QTRY_VERIFY(!part("AttachedImages")->isVisible());
    }

    void thePrivacySentencesSayWhatIsSent()
    {
        QCOMPARE(part("EmptyHint")->property("text").toString(),
                 QStringLiteral("Ask about what you are looking at. The assistant sees the script, the list's databases and "
                                "options, and the last run's messages and first rows, never your passwords or keys."));
    }
};

TARNWELL_GUI_TEST_MAIN(AssistantPanelConversationTest)
#include "AssistantPanelConversationTest.moc"
