#include "ContrastProbe.h"
#include "MainWindowFixture.h"

#include "app/pick/PickDatabaseViewModel.h"
#include "app/windows/NameViewModel.h"
#include "app/windows/PasswordViewModel.h"
#include "core/updates/UpdateClient.h"
#include "shell/about/AboutViewModel.h"
#include "shell/diagnostics/CrashWindowModel.h"
#include "shell/settingsdialog/SettingsViewModel.h"
#include "shell/updates/UpdateViewModel.h"
#include "support/AwaitTask.h"
#include "support/TestMain.h"
#include "shell/views/QmlTestSupport.h"

#include <QDir>
#include <QQuickItem>
#include <QSGRendererInterface>

#include <functional>

Q_IMPORT_QML_PLUGIN(Tarnwell_Fanwick_DesktopPlugin)

using namespace Tarnwell::Testing::Contrast;
using namespace Tarnwell::Testing::MainWindow;
using Tarnwell::Sql::SqlSignIn;
using Tarnwell::Sql::SqlTarget;

namespace {

// Where the screenshots go when TARNWELL_SCREENSHOTS names a folder.
void Keep(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("TARNWELL_SCREENSHOTS");
    if (!folder.isEmpty())
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

std::unique_ptr<QQuickWindow> CreateAppWindow(QQmlEngine &engine, const QByteArray &type, const QVariantMap &properties)
{
    QQmlComponent component(&engine);
    component.setData("import Tarnwell.Fanwick.Desktop\n" + type + " {}\n", QUrl(QStringLiteral("qrc:/ContrastTest.qml")));
    std::unique_ptr<QObject> created(component.createWithInitialProperties(properties));
    if (!created)
        qWarning().noquote() << component.errorString();
    QQmlEngine::setObjectOwnership(created.get(), QQmlEngine::CppOwnership);
    return std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow *>(created.release()));
}

bool IsControl(const QQuickItem &item, const char *type)
{
    return item.inherits(type);
}

// The part of a control whose edge shows where it is: a box's indicator or its frame.
QQuickItem *Frame(QQuickItem &item)
{
    if (IsControl(item, "QQuickCheckBox") || IsControl(item, "QQuickRadioButton"))
        return item.property("indicator").value<QQuickItem *>();
    if (IsControl(item, "QQuickTextField") || IsControl(item, "QQuickComboBox") || IsControl(item, "QQuickSpinBox") ||
        IsControl(item, "QQuickButton"))
        return item.property("background").value<QQuickItem *>();
    return nullptr;
}

// A frame that draws an edge at all (flat buttons and round icon buttons draw none).
bool HasEdge(const QQuickItem &frame)
{
    auto *border = frame.property("border").value<QObject *>();
    return border && border->property("width").toDouble() >= 1 && frame.property("color").isValid();
}

void Walk(QQuickItem *item, const std::function<void(QQuickItem &)> &visit)
{
    if (!item || !item->isVisible())
        return;
    visit(*item);
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        Walk(child, visit);
}

void CheckEdges(QQuickWindow &window, const Picture &picture, QList<Finding> &findings, int &checked)
{
    Walk(window.contentItem(), [&](QQuickItem &item) {
        QQuickItem *frame = Frame(item);
        if (!frame || !Shows(item) || !frame->isVisible() || !HasEdge(*frame))
            return;
        QRgb edge = 0;
        QRgb outside = 0;
        const std::optional<double> ratio = EdgeRatio(*frame, picture, &edge, &outside);
        if (!ratio)
            return;
        ++checked;
        if (*ratio < 3.0)
            findings.append({QStringLiteral("edge of %1: %2 on %3").arg(Describe(item), Name(edge), Name(outside)), *ratio});
    });
}

// Gives the first control of each kind the keyboard focus and reads the ring it draws
// against the background around the control.
void CheckFocusRings(QQuickWindow &window, QList<Finding> &findings, int &checked)
{
    QList<QQuickItem *> firsts;
    QSet<QByteArray> kinds;
    Walk(window.contentItem(), [&](QQuickItem &item) {
        if (!Shows(item) || !item.activeFocusOnTab() || !Frame(item))
            return;
        const QByteArray kind = item.metaObject()->className();
        if (!kinds.contains(kind)) {
            kinds.insert(kind);
            firsts.append(&item);
        }
    });
    for (QQuickItem *item : firsts) {
        // From a window where nothing shows the keyboard focus.
        if (item->hasActiveFocus())
            item->setFocus(false);
        QCoreApplication::processEvents();
        const Picture before(window);
        item->forceActiveFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const Picture after(window);
        const QRect area = before.Shown(*item, item->boundingRect().adjusted(-5, -5, 5, 5));
        QHash<QRgb, int> changed;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb was = before.Image().pixel(x, y) | 0xFF000000u;
                const QRgb now = after.Image().pixel(x, y) | 0xFF000000u;
                if (was != now)
                    ++changed[now];
            }
        ++checked;
        if (changed.isEmpty()) {
            findings.append({QStringLiteral("no focus ring on %1").arg(Describe(*item)), 1.0});
            continue;
        }
        QRgb ring = 0;
        int most = -1;
        for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
            if (it.value() > most) {
                most = it.value();
                ring = it.key();
            }
        }
        const std::optional<QRgb> outside = before.At(item->mapToScene(QPointF(-6, item->height() / 2)));
        if (!outside)
            continue;
        const double ratio = Ratio(ring, *outside);
        if (ratio < 3.0)
            findings.append({QStringLiteral("focus ring of %1: %2 on %3").arg(Describe(*item), Name(ring), Name(*outside)),
                             ratio});
        item->setFocus(false);
    }
}

QString Report(const QList<Finding> &findings)
{
    QStringList lines;
    for (const Finding &finding : findings)
        lines.append(QStringLiteral("%1 (%2:1)").arg(finding.What).arg(finding.Ratio, 0, 'f', 2));
    return lines.join(QLatin1Char('\n'));
}

// The file picker the toolkit draws inside a window, while it is open.
QObject *Picker(QQuickWindow &window)
{
    for (QObject *drawn : window.findChildren<QObject *>()) {
        if (drawn->inherits("QQuickFileDialogImpl") && drawn->property("visible").toBool())
            return drawn;
    }
    return nullptr;
}

}

class ThemeContrastTest : public QObject, private Tarnwell::Testing::Pick::PickFixture
{
    Q_OBJECT

    // Reads every text, edge and focus ring of a shown window; with a pop-up open, its texts
    // only (it covers the controls beneath it), or the texts of `textsOf` when given.
    void Check(QQuickWindow *window, const QString &name, bool popupOpen = false, const QQuickItem *textsOf = nullptr)
    {
        QVERIFY(window);
        if (!window->isVisible())
            window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCoreApplication::processEvents();
        const Picture picture(*window);
        QVERIFY(!picture.IsNull());
        Keep(picture.Image(), name);
        QList<Finding> findings;
        int texts = 0;
        int edges = 0;
        int rings = 0;
        CheckTexts(textsOf ? *textsOf : *window->contentItem(), picture, findings, texts);
        if (!popupOpen) {
            CheckEdges(*window, picture, findings, edges);
            CheckFocusRings(*window, findings, rings);
        }
        QVERIFY2(findings.isEmpty(), qPrintable(name + QStringLiteral(":\n") + Report(findings)));
        QVERIFY2(texts > 0, qPrintable(name));
    }

private slots:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }

    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    void cleanupTestCase() { Tarnwell::Testing::RenderOneLastFrame(); }

    void themes_data() { Tarnwell::Testing::App::ThemeRows(); }

    void mainWindow_data() { themes_data(); }
    void mainWindow()
    {
        QFETCH(bool, dark);
        Desktop desktop;
        desktop.lists.Save(SavedList(QStringLiteral("Every shop"))
                               .WithDatabases(Tarnwell::Fanwick::SharedList<SqlTarget>(std::vector<SqlTarget>{
                                   SqlTarget(QStringLiteral("sql01"), QStringLiteral("Shop1"), SqlSignIn::Windows, true),
                                   SqlTarget(QStringLiteral("sql02"), QStringLiteral("Shop2"), SqlSignIn::SqlLogin, false,
                                             QStringLiteral("app"))})));
        desktop.lists.Save(SavedList(QStringLiteral("Nightly")));
        desktop.signIn.account = Tarnwell::Core::Identity::SignInAccount{QStringLiteral("ann@example.com"),
                                                                         QStringLiteral("tenant-1")};
        QQuickWindow *window = desktop.Open(dark);
        QVERIFY(window);
        Tarnwell::Testing::awaitTask(desktop.account.RefreshAsync());
        ClickRow(window, QStringLiteral("ListsBox"), 0);
        QTRY_VERIFY(Row(window, QStringLiteral("DatabasesBox"), 0));
        Click(window, Row(window, QStringLiteral("DatabasesBox"), 1));
        desktop.viewModel->SetMessageText(QStringLiteral("Added 2 databases to Every shop."));
        Click(window, QStringLiteral("AssistantToggle"));
        Check(window, QStringLiteral("main-%1").arg(dark ? u"dark" : u"light"));

        // The account menu's header and the drawn menu, open.
        Click(window, QStringLiteral("AccountMenu"));
        QTRY_VERIFY(Shows(window, QStringLiteral("AccountHeaderText")));
        Check(window, QStringLiteral("main-account-%1").arg(dark ? u"dark" : u"light"), true);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!Shows(window, QStringLiteral("AccountHeaderText")));
        Click(window, QStringLiteral("MenuBarItem_Run"));
        QTRY_VERIFY(Shows(window, QStringLiteral("MenuItem_Run")));
        Check(window, QStringLiteral("main-menu-%1").arg(dark ? u"dark" : u"light"), true);
        QTest::keyClick(window, Qt::Key_Escape);

        // Without a system picker the toolkit draws its own over the window, in the
        // window's palette.
        QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY(Picker(*window));
        const auto *pickerContent = Picker(*window)->property("contentItem").value<QQuickItem *>();
        QVERIFY(pickerContent && pickerContent->parentItem());
        Check(window, QStringLiteral("main-picker-%1").arg(dark ? u"dark" : u"light"), true, pickerContent->parentItem());
        QMetaObject::invokeMethod(Picker(*window), "reject");
        QTRY_VERIFY(!Picker(*window));
        // The command ends only after the picker's answer has gone back to it.
        QTRY_VERIFY(desktop.viewModel->CanOpenProjectCommand());
    }

    void dialogs_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("dark");
        for (const char *kind : {"confirm", "settings", "update", "about", "crash", "name", "password", "pick"}) {
            QTest::addRow("%s-light", kind) << QString::fromLatin1(kind) << false;
            QTest::addRow("%s-dark", kind) << QString::fromLatin1(kind) << true;
        }
    }

    void dialogs()
    {
        QFETCH(QString, kind);
        QFETCH(bool, dark);
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        Tarnwell::Desktop::Views::WindowHost host(engine);
        SetDark(engine, dark);

        std::unique_ptr<QObject> model;
        std::unique_ptr<QQuickWindow> window;
        if (kind == u"confirm") {
            window = host.CreateWindow(QStringLiteral("ConfirmWindow"),
                                       {{QStringLiteral("question"), QStringLiteral("Run change.sql on 3 databases?")},
                                        {QStringLiteral("detail"), QStringLiteral("It updates rows.")}});
        } else if (kind == u"settings") {
            auto settings = std::make_unique<Tarnwell::Desktop::ViewModels::SettingsViewModel>(*m_settings, true);
            window = host.CreateWindow(QStringLiteral("SettingsDialog"),
                                       {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(settings.get())}});
            model = std::move(settings);
        } else if (kind == u"update") {
            auto update = std::make_unique<Tarnwell::Desktop::ViewModels::UpdateViewModel>(
                Tarnwell::Core::Updates::UpdateClient(nullptr, QStringLiteral("http://127.0.0.1:9/update.json")));
            window = host.CreateWindow(QStringLiteral("UpdateWindow"),
                                       {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(update.get())}});
            model = std::move(update);
        } else if (kind == u"about") {
            auto about = std::make_unique<Tarnwell::Desktop::About::AboutViewModel>(
                QStringLiteral("Tarnwell SQL Fanwick"), QStringLiteral("A note about signing in."));
            window = host.CreateWindow(QStringLiteral("AboutWindow"),
                                       {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(about.get())}});
            model = std::move(about);
        } else if (kind == u"crash") {
            auto crash = std::make_unique<Tarnwell::Desktop::Diagnostics::CrashWindowModel>(
                QStringLiteral("Tarnwell SQL Fanwick"), QStringLiteral("Report line one\nline two"), true);
            window = host.CreateWindow(QStringLiteral("CrashWindow"),
                                       {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(crash.get())}});
            model = std::move(crash);
        } else if (kind == u"name") {
            auto name = std::make_unique<Tarnwell::Fanwick::Desktop::ViewModels::NameViewModel>(
                QStringLiteral("New list"), QString(), [](const QString &) { return std::optional<QString>(); });
            window = CreateAppWindow(engine, "NameWindow", {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(name.get())}});
            model = std::move(name);
        } else if (kind == u"password") {
            auto password = std::make_unique<Tarnwell::Fanwick::Desktop::ViewModels::PasswordViewModel>(
                QStringLiteral("sql01"), QStringLiteral("app"), QStringLiteral("SQL Server refused the password."));
            window = CreateAppWindow(engine, "PasswordWindow",
                                     {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(password.get())}});
            model = std::move(password);
        } else {
            auto pick = Make();
            pick->SetIsAzure(false);
            pick->SetServerName(QStringLiteral("sql01"));
            pick->SetUseSqlLogin(true);
            pick->SetUserName(QStringLiteral("app"));
            pick->SetRememberPassword(true);
            window = CreateAppWindow(engine, "PickDatabaseWindow",
                                     {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(pick.get())}});
            model = std::move(pick);
        }
        QVERIFY(window);
        window->show();
        Check(window.get(), kind + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
        window->close();
    }
};

TARNWELL_GUI_TEST_MAIN(ThemeContrastTest)
#include "ThemeContrastTest.moc"
