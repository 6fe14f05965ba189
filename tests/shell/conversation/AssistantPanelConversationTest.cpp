#include "assistant/AssistantException.h"
#include "assistant/AssistantSecrets.h"
#include "assistant/AssistantService.h"
#include "assistant/AssistantSettingsStore.h"
#include "shell/conversation/AssistantViewModel.h"
#include "shell/conversation/ScriptedProvider.h"
#include "support/TestMain.h"
#include "shell/views/QmlTestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>

using Tarnwell::Assistant::AssistantException;
using Tarnwell::Assistant::AssistantProvider;
using Tarnwell::Assistant::AssistantSecrets;
using Tarnwell::Assistant::AssistantService;
using Tarnwell::Assistant::AssistantSettings;
using Tarnwell::Assistant::AssistantSettingsStore;
using Tarnwell::Desktop::ViewModels::AssistantViewModel;
using Tarnwell::Testing::MemorySecretStore;
using Tarnwell::Testing::ScriptedProvider;
using Tarnwell::Testing::ScriptedStep;
using Tarnwell::Testing::TextReply;

namespace {

constexpr auto WindowQml = R"(
import QtQuick
import Tarnwell.Desktop

Window {
    id: root
    property QtObject conversation
    width: 500
    height: 700
    AssistantPanel {
        objectName: "Panel"
        anchors.fill: parent
        assistant: root.conversation
    }
}
)";

}

// The conversation as the assistant panel shows and drives it.
class AssistantPanelConversationTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_folder;
    MemorySecretStore m_keys;
    std::unique_ptr<AssistantSettingsStore> m_store;
    std::unique_ptr<AssistantSecrets> m_secrets;
    std::shared_ptr<ScriptedProvider> m_provider;
    std::unique_ptr<AssistantService> m_service;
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
        m_store = std::make_unique<AssistantSettingsStore>(m_folder.filePath(QStringLiteral("assistant.json")));
        AssistantSettings settings;
        settings.Model = QStringLiteral("claude-test");
        m_store->Save(settings);
        m_secrets = std::make_unique<AssistantSecrets>(m_keys);
        m_secrets->Set(AssistantProvider::Anthropic, QStringLiteral("sk-test"));
        m_provider = std::make_shared<ScriptedProvider>();
        m_service = std::make_unique<AssistantService>(*m_store, *m_secrets, m_provider);
        m_conversation = std::make_unique<AssistantViewModel>(*m_service, [] { return Tarnwell::Assistant::AssistantContext{}; });

        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        component.setData(WindowQml, QUrl(QStringLiteral("qrc:/test/Window.qml")));
        QObject *object = component.createWithInitialProperties(
            {{QStringLiteral("conversation"), QVariant::fromValue<QObject *>(m_conversation.get())}});
        QVERIFY2(object, qPrintable(component.errorString()));
        m_window.reset(qobject_cast<QQuickWindow *>(object));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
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
};

TARNWELL_GUI_TEST_MAIN(AssistantPanelConversationTest)
#include "AssistantPanelConversationTest.moc"
