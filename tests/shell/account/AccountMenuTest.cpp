#include "shell/account/AccountViewModel.h"
#include "shell/settings/SettingsStore.h"
#include "shell/views/CoverImage.h"
#include "shell/views/WindowHost.h"
#include "support/TestMain.h"
#include "support/app/ImageFiles.h"
#include "support/app/QmlWindows.h"
#include "support/http/HttpTestServer.h"
#include "shell/views/QmlTestSupport.h"

#include "AccountFixture.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using namespace Tarnwell::Core::Identity;
using namespace Tarnwell::Desktop::Settings;
using namespace Tarnwell::Desktop::ViewModels;
using namespace Tarnwell::Desktop::Views;
using namespace Tarnwell::Testing;

namespace {

// A window of the tool with the account menu in its top bar. `handled` says whether the
// host listens to settingsClick; it counts the clicks when it does.
const QByteArray HostWindow =
    "import QtQuick\n"
    "import QtQuick.Controls\n"
    "import Tarnwell.Desktop\n"
    "\n"
    "Window {\n"
    "    id: host\n"
    "    required property QtObject viewModel\n"
    "    required property bool handled\n"
    "    property int settingsClicks: 0\n"
    "    width: 480\n"
    "    height: 320\n"
    "\n"
    "    Loader {\n"
    "        sourceComponent: host.handled ? handledMenu : plainMenu\n"
    "    }\n"
    "\n"
    "    Component {\n"
    "        id: handledMenu\n"
    "        AccountMenu {\n"
    "            objectName: \"AccountMenu\"\n"
    "            x: 430\n"
    "            y: 8\n"
    "            viewModel: host.viewModel\n"
    "            onSettingsClick: host.settingsClicks++\n"
    "        }\n"
    "    }\n"
    "\n"
    "    Component {\n"
    "        id: plainMenu\n"
    "        AccountMenu {\n"
    "            objectName: \"AccountMenu\"\n"
    "            x: 430\n"
    "            y: 8\n"
    "            viewModel: host.viewModel\n"
    "        }\n"
    "    }\n"
    "}\n";

QByteArray PngBytes()
{
    return Tarnwell::Testing::App::SolidPng(12, 8, Qt::red);
}

QStringList ShownItems(QObject *dropDown)
{
    QStringList texts;
    const int count = dropDown->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(dropDown, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        if (!item || !item->isVisible() || item->height() <= 0)
            continue;
        const QString text = item->property("text").toString();
        texts.append(text.isEmpty() ? QLatin1Char('<') + item->objectName() + QLatin1Char('>') : text);
    }
    return texts;
}

QQuickWindow *ShownWindowTitled(const QString &title)
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (quick && quick->isVisible() && quick->title() == title)
            return quick;
    }
    return nullptr;
}

}

class AccountMenuTest : public QObject, private AccountFixture
{
    Q_OBJECT

private:
    std::optional<QQmlEngine> m_engine;
    std::optional<WindowHost> m_host;
    std::unique_ptr<QQuickWindow> m_window;

    void Open(bool handled = true)
    {
        QVariantMap properties = Tarnwell::Testing::App::ObjectProperty(QStringLiteral("viewModel"), &*m_model);
        properties.insert(QStringLiteral("handled"), handled);
        m_window = Tarnwell::Testing::App::ShowQmlWindow(*m_engine, HostWindow, QUrl(QStringLiteral("qrc:/AccountMenuHost.qml")), properties);
        QVERIFY(m_window);
        QVERIFY(Menu());
    }

    QQuickItem *Menu() const { return m_window->findChild<QQuickItem *>(QStringLiteral("AccountMenu")); }
    QObject *DropDown() const { return Menu()->property("dropDown").value<QObject *>(); }
    QObject *Part(const char *name) const
    {
        // Menu items live in the drop-down's own content; the button's layers under it.
        if (QObject *found = DropDown()->findChild<QObject *>(QLatin1StringView(name)))
            return found;
        return Menu()->findChild<QObject *>(QLatin1StringView(name));
    }

    // The QML singleton behind the menu's own actions.
    QObject *Actions()
    {
        const int type = qmlTypeId("Tarnwell.Desktop", 1, 0, "AccountMenuActions");
        return type < 0 ? nullptr : m_engine->singletonInstance<QObject *>(type);
    }

    void ShowDropDown()
    {
        QVERIFY(QMetaObject::invokeMethod(Menu(), "clicked"));
        QTRY_VERIFY(DropDown()->property("opened").toBool());
    }

    void Trigger(const char *item)
    {
        QObject *part = Part(item);
        QVERIFY(part);
        QVERIFY(part->property("enabled").toBool());
        QVERIFY(QMetaObject::invokeMethod(part, "triggered"));
    }

    void SignIn(std::optional<QString> tenant)
    {
        m_signIn->account = SignInAccount{QStringLiteral("first.last@example.com"), std::move(tenant)};
        Running<void> refresh(m_model->RefreshAsync());
        QVERIFY(refresh.Wait());
        QVERIFY(m_model->IsSignedIn());
    }

private slots:
    void init()
    {
        SetUpAccount();
        m_engine.emplace();
        m_host.emplace(*m_engine);
    }

    void cleanup()
    {
        OpenGates();
        m_window.reset();
        m_host.reset();
        m_engine.reset();
        TearDownAccount();
    }

    void signedOutIdleHoldsThreeItems()
    {
        Open();
        QCOMPARE(Menu()->property("highlighted").toBool(), false);
        QCOMPARE(Menu()->property("width").toInt(), 34);
        QCOMPARE(Menu()->property("height").toInt(), 34);
        QCOMPARE(QQmlProperty::read(Menu(), QStringLiteral("Accessible.name"), qmlContext(Menu())).toString(),
                 QStringLiteral("Account"));
        QCOMPARE(QQmlProperty::read(Menu(), QStringLiteral("ToolTip.text"), qmlContext(Menu())).toString(),
                 QStringLiteral("Not signed in"));
        QVERIFY(Part("AccountGlyph")->property("visible").toBool());
        QVERIFY(!Part("AccountPhoto")->property("visible").toBool());

        ShowDropDown();
        QCOMPARE(ShownItems(DropDown()),
                 (QStringList{QStringLiteral("Sign in"), QStringLiteral("Check for updates..."),
                              QStringLiteral("Settings...")}));
        // Below the button, right edges aligned.
        auto *popupItem = DropDown()->property("contentItem").value<QQuickItem *>();
        QVERIFY(popupItem);
        const QPointF dropDownTopRight =
            Menu()->mapFromItem(popupItem->parentItem(), QPointF(popupItem->parentItem()->width(), 0));
        QCOMPARE(qRound(dropDownTopRight.x()), 34);
        QVERIFY(dropDownTopRight.y() >= 34);
    }

    void signedInShowsTheHeader_data()
    {
        QTest::addColumn<OptionalText>("tenant");
        QTest::addColumn<bool>("tenantLine");
        QTest::newRow("with a tenant") << OptionalText(QStringLiteral("tenant-a")) << true;
        QTest::newRow("without a tenant") << OptionalText() << false;
    }

    void signedInShowsTheHeader()
    {
        QFETCH(OptionalText, tenant);
        QFETCH(bool, tenantLine);
        Open();
        SignIn(tenant);
        QCOMPARE(Menu()->property("highlighted").toBool(), true);
        QCOMPARE(QQmlProperty::read(Menu(), QStringLiteral("ToolTip.text"), qmlContext(Menu())).toString(),
                 QStringLiteral("Signed in as first.last@example.com"));
        ShowDropDown();
        QCOMPARE(ShownItems(DropDown()),
                 (QStringList{QStringLiteral("<AccountHeader>"), QStringLiteral("<AccountSeparator>"),
                              QStringLiteral("Check for updates..."), QStringLiteral("Settings..."),
                              QStringLiteral("Sign out")}));
        QCOMPARE(Part("AccountHeader")->property("enabled").toBool(), false);
        QCOMPARE(Part("AccountHeaderText")->property("text").toString(),
                 QStringLiteral("Signed in as first.last@example.com"));
        QCOMPARE(Part("AccountHeaderText")->property("font").value<QFont>().weight(), QFont::DemiBold);
        QCOMPARE(Part("AccountHeaderTenant")->property("visible").toBool(), tenantLine);
        if (tenantLine) {
            QCOMPARE(Part("AccountHeaderTenant")->property("text").toString(), QStringLiteral("Tenant tenant-a"));
            QCOMPARE(Part("AccountHeaderTenant")->property("font").value<QFont>().pixelSize(), 12);
        }

        Trigger("SignOutItem");
        QTRY_VERIFY(!m_model->IsSignedIn());
        QCOMPARE(m_signIn->signOutCalls, 1);
        QCOMPARE(Menu()->property("highlighted").toBool(), false);
    }

    void signingInListsCancel()
    {
        Open();
        m_signIn->signInGate.emplace();
        ShowDropDown();
        Trigger("SignInItem");
        QVERIFY(m_model->IsBusy());
        ShowDropDown();
        QCOMPARE(ShownItems(DropDown()),
                 (QStringList{QStringLiteral("Sign in"), QStringLiteral("Cancel sign in"),
                              QStringLiteral("Check for updates..."), QStringLiteral("Settings...")}));
        QCOMPARE(Part("SignInItem")->property("enabled").toBool(), false);
        Trigger("CancelSignInItem");
        QTRY_VERIFY(!m_model->IsBusy());
        QCOMPARE(m_model->Error(), std::nullopt);
        QVERIFY(!m_model->IsSignedIn());
        ShowDropDown();
        QCOMPARE(ShownItems(DropDown()),
                 (QStringList{QStringLiteral("Sign in"), QStringLiteral("Check for updates..."),
                              QStringLiteral("Settings...")}));
    }

    void photoReplacesTheGlyph_data()
    {
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("a PNG") << PngBytes() << true;
        QTest::newRow("bytes that are no image") << QByteArray("not an image at all") << false;
    }

    void photoReplacesTheGlyph()
    {
        QFETCH(QByteArray, photo);
        QFETCH(bool, drawn);
        Open();
        SignIn(std::nullopt);
        QTRY_COMPARE(m_photos->requests.size(), 1);
        QVERIFY(Part("AccountGlyph")->property("visible").toBool());
        m_photos->Answer(0, photo);
        QTRY_VERIFY(m_model->HasPhoto());
        // Whatever the bytes hold, the glyph goes; bytes that are no image leave the circle empty.
        QVERIFY(!Part("AccountGlyph")->property("visible").toBool());
        auto *shown = qobject_cast<CoverImage *>(Part("AccountPhoto"));
        QVERIFY(shown);
        QVERIFY(shown->isVisible());
        QCOMPARE(shown->Bytes(), photo);
        QCOMPARE(shown->HasImage(), drawn);
        QCOMPARE(shown->Shape(), CoverImage::ClipShape::Circle);
        if (drawn)
            QCOMPARE(shown->Image().size(), QSize(12, 8));

        // Signing out brings the glyph back.
        Running<void> signOut(m_model->SignOutCommandAsync());
        QVERIFY(signOut.Wait());
        QVERIFY(Part("AccountGlyph")->property("visible").toBool());
        QVERIFY(!shown->isVisible());
    }

    void settingsRaisesSettingsClick()
    {
        Open(true);
        ShowDropDown();
        Trigger("SettingsItem");
        QCOMPARE(m_window->property("settingsClicks").toInt(), 1);
        QTest::qWait(50);
        QCOMPARE(m_host->OpenWindows(), QList<QWindow *>{m_window.get()});
    }

    void settingsWithoutAHandlerDoesNothing()
    {
        Open(false);
        ShowDropDown();
        Trigger("SettingsItem");
        QTest::qWait(50);
        QCOMPARE(m_host->OpenWindows(), QList<QWindow *>{m_window.get()});
        QVERIFY(!ShownWindowTitled(QStringLiteral("Settings")));
    }

    void hostOpensTheSettingsDialog()
    {
        Open();
        QObject *actions = Actions();
        QVERIFY(actions);
        QVERIFY(QMetaObject::invokeMethod(actions, "openSettings", Q_ARG(QQuickItem *, Menu()),
                                          Q_ARG(QObject *, &*m_model)));
        QTRY_VERIFY(ShownWindowTitled(QStringLiteral("Settings")));
        QQuickWindow *settings = ShownWindowTitled(QStringLiteral("Settings"));
        QCOMPARE(settings->transientParent(), m_window.get());
        QCOMPARE(settings->modality(), Qt::WindowModal);
        settings->close();
        QTRY_COMPARE(m_host->OpenWindows(), QList<QWindow *>{m_window.get()});
    }

    void checkForUpdatesOpensTheUpdateDialog()
    {
        HttpTestServer server;
        server.on("GET", "/version.json", HttpTestResponse::json(200, "{\"version\":\"0.0.1\"}"));
        const QByteArray before = qgetenv("TARNWELL_UPDATE_URL");
        qputenv("TARNWELL_UPDATE_URL", server.url(QStringLiteral("/version.json")).toEncoded());
        Open();
        ShowDropDown();
        Trigger("UpdatesItem");
        QTRY_VERIFY(ShownWindowTitled(QStringLiteral("Check for updates")));
        QQuickWindow *updates = ShownWindowTitled(QStringLiteral("Check for updates"));
        QCOMPARE(updates->transientParent(), m_window.get());
        QVERIFY(server.waitForRequests(1));
        QObject *text = updates->findChild<QObject *>(QStringLiteral("UpdateText"));
        QTRY_VERIFY(text->property("text").toString().endsWith(QStringLiteral(", the latest.")));
        updates->close();
        QTRY_COMPARE(m_host->OpenWindows(), QList<QWindow *>{m_window.get()});
        if (before.isNull())
            qunsetenv("TARNWELL_UPDATE_URL");
        else
            qputenv("TARNWELL_UPDATE_URL", before);
    }

    void checkForUpdatesOutsideAWindowDoesNothing()
    {
        QObject *actions = Actions();
        QVERIFY(actions);
        QQuickItem loose;
        QVERIFY(QMetaObject::invokeMethod(actions, "checkForUpdates", Q_ARG(QQuickItem *, &loose)));
        QTest::qWait(50);
        QVERIFY(!ShownWindowTitled(QStringLiteral("Check for updates")));
        QVERIFY(m_host->OpenWindows().isEmpty());
    }
};

TARNWELL_GUI_TEST_MAIN(AccountMenuTest)
#include "AccountMenuTest.moc"
