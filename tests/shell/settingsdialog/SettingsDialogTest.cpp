#include "shell/settings/DesktopSettings.h"
#include "shell/settings/SettingsStore.h"
#include "shell/settings/StoreFile.h"
#include "shell/settingsdialog/SettingsViewModel.h"
#include "shell/views/SettingsDialogPresenter.h"
#include "shell/views/WindowHost.h"
#include "support/QuickParts.h"
#include "support/TempDataFolder.h"
#include "support/TestMain.h"
#include "support/app/ShownParts.h"
#include "support/app/HostedMain.h"
#include "shell/views/QmlTestSupport.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <memory>

using namespace Tarnwell::Desktop::Settings;
using namespace Tarnwell::Desktop::ViewModels;
using namespace Tarnwell::Desktop::Views;
using namespace Tarnwell::Testing;

namespace {

// The settings dialog on screen, if there is one.
QQuickWindow *ShownDialog()
{
    return Tarnwell::Testing::App::WindowWith(QStringLiteral("TenantBox"));
}

// A main window, a window host and a store over a desktop.json in a temporary folder.
struct Fixture : Tarnwell::Testing::App::HostedMain<> {
    Fixture() : HostedMain(1000, 800) {}

    QString path() const { return folder.filePath(QStringLiteral("desktop.json")); }

    Tarnwell::Testing::TempDataFolder data;
    QTemporaryDir folder;
};

}

class SettingsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { RenderOneLastFrame(); }

    void showsTheModelsValues()
    {
        Fixture desktop;
        SettingsStore store(desktop.path());
        store.Save(DesktopSettings(QStringLiteral("contoso"), QStringLiteral("/r/tarnwell.json"), true, ThemeChoice::Dark));
        SettingsViewModel model(store, false);
        std::unique_ptr<QQuickWindow> window = desktop.host.CreateWindow(
            QStringLiteral("SettingsDialog"), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}});

        QCOMPARE(window->title(), QStringLiteral("Settings"));
        QCOMPARE(window->width(), 560);
        QCOMPARE(window->flags() & Qt::WindowType_Mask, Qt::Dialog);
        QCOMPARE(window->minimumWidth(), window->maximumWidth());
        QCOMPARE(window->minimumHeight(), window->maximumHeight());

        QCOMPARE(Text(window.get(), "TenantBox"), QStringLiteral("contoso"));
        QCOMPARE(Part(window.get(), "TenantBox")->property("placeholderText").toString(), QStringLiteral("Your home tenant"));
        QCOMPARE(Part(window.get(), "RulesFileBox")->property("placeholderText").toString(), QStringLiteral("None"));
        QVERIFY(!Part(window.get(), "RulesFileSection")->isVisible());
        QCOMPARE(Part(window.get(), "ThemeList")->property("currentIndex").toInt(), 1);
        QCOMPARE(Part(window.get(), "ThemeList")->property("count").toInt(), 3);
        QCOMPARE(Part(window.get(), "ThemeList")->property("currentText").toString(), QStringLiteral("Dark"));
        QCOMPARE(Part(window.get(), "AzureCliBox")->property("checked").toBool(), true);
        QCOMPARE(Text(window.get(), "AzureCliBox"), QStringLiteral("Use az login"));
        QCOMPARE(Part(window.get(), "DiagnosticsBox")->property("checked").toBool(), false);
        QCOMPARE(Text(window.get(), "DiagnosticsBox"), QStringLiteral("Write a diagnostics log"));
        QCOMPARE(QDir::cleanPath(Text(window.get(), "LogsFolderText")),
                 QDir::cleanPath(desktop.data.filePath(QStringLiteral("logs"))));
        QCOMPARE(Text(window.get(), "LogsButton"), QStringLiteral("Open logs folder"));
        QVERIFY(!Part(window.get(), "ErrorText")->isVisible());
        QCOMPARE(Text(window.get(), "SaveButton"), QStringLiteral("Save"));
        QCOMPARE(Text(window.get(), "CancelButton"), QStringLiteral("Cancel"));

        // The view follows the model.
        model.SetThemeIndex(-1);
        QCOMPARE(Part(window.get(), "ThemeList")->property("currentIndex").toInt(), -1);
        model.SetDiagnostics(true);
        QCOMPARE(Part(window.get(), "DiagnosticsBox")->property("checked").toBool(), true);

        SettingsViewModel withRules(store, true);
        std::unique_ptr<QQuickWindow> other = desktop.host.CreateWindow(
            QStringLiteral("SettingsDialog"), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&withRules)}});
        QVERIFY(Part(other.get(), "RulesFileSection")->isVisible());
        QCOMPARE(Text(other.get(), "RulesFileBox"), QStringLiteral("/r/tarnwell.json"));
        QCOMPARE(Text(other.get(), "BrowseButton"), QStringLiteral("Browse..."));
        QObject *picker = other->findChild<QObject *>(QStringLiteral("RulesFilePicker"));
        QVERIFY(picker);
        QCOMPARE(picker->property("title").toString(), QStringLiteral("Choose a tarnwell.json rules file"));
        QCOMPARE(picker->property("nameFilters").toStringList(), QStringList{QStringLiteral("Rules file (*.json)")});
    }

    void editsAndSavesWithEnter()
    {
        Fixture desktop;
        SettingsStore store(desktop.path());
        QSignalSpy changed(&store, &SettingsStore::Changed);
        Started<QVariant> shown(SettingsDialogPresenter::ShowAsync(desktop.host, store, &desktop.main));
        QPointer<QQuickWindow> window(ShownDialog());
        QVERIFY(window);
        QCOMPARE(window->transientParent(), &desktop.main);
        QCOMPARE(window->modality(), Qt::WindowModal);
        QVERIFY(!Part(window, "RulesFileSection")->isVisible());
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // The tenant box has the focus.
        Type(window, QStringLiteral(" fabrikam "));
        Click(window, "AzureCliBox");
        Click(window, "DiagnosticsBox");
        QVERIFY(QMetaObject::invokeMethod(Part(window, "ThemeList"), "activated", Q_ARG(int, 0)));
        QCOMPARE(Part(window, "ThemeList")->property("currentIndex").toInt(), 0);
        QCOMPARE(changed.count(), 0);

        QTest::keyClick(window.data(), Qt::Key_Return);
        QVERIFY(shown.wait());
        QVERIFY(!shown.error());
        QCOMPARE(*shown.value(), QVariant(true));
        QCOMPARE(changed.count(), 1);
        const DesktopSettings expected(QStringLiteral("fabrikam"), std::nullopt, true, ThemeChoice::Light, true);
        QCOMPARE(store.Current(), expected);
        QVERIFY(SettingsStore(desktop.path()).Current() == expected);
        QTRY_VERIFY(!window);
    }

    void aFailedSaveKeepsTheDialogOpenWithItsErrorLine()
    {
        Fixture desktop;
        const QString blocker = desktop.folder.filePath(QStringLiteral("blocker"));
        StoreFile::Write(blocker, QStringLiteral("not a folder"));
        SettingsStore store(blocker + QStringLiteral("/desktop.json"));
        SettingsViewModel model(store, false);
        std::unique_ptr<QQuickWindow> created = desktop.host.CreateWindow(
            QStringLiteral("SettingsDialog"), {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}});
        QPointer<QQuickWindow> window(created.get());
        Started<QVariant> shown(desktop.host.ShowModalAsync(std::move(created), &desktop.main));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const int heightBefore = window->height();

        Click(window, "SaveButton");
        QVERIFY(!shown.done());
        QVERIFY(window->isVisible());
        QVERIFY(Part(window, "ErrorText")->isVisible());
        QVERIFY(Text(window, "ErrorText").startsWith(QStringLiteral("Could not save the settings: ")));
        QCOMPARE(Text(window, "ErrorText"), model.ErrorText());
        // The window grows to show the line.
        QTRY_VERIFY(window->height() > heightBefore);

        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window.data(), Qt::Key_Escape);
        QVERIFY(shown.wait());
        QCOMPARE(*shown.value(), QVariant(false));
        QCOMPARE(store.Current(), DesktopSettings());
    }

    void aMissingRulesFileIsShownAndClosingFromTheTitleBarGivesNoAnswer()
    {
        Fixture desktop;
        SettingsStore store(desktop.path());
        const QString missing = desktop.folder.filePath(QStringLiteral("missing.json"));
        Started<QVariant> shown(SettingsDialogPresenter::ShowAsync(desktop.host, store, &desktop.main, true));
        QPointer<QQuickWindow> window(ShownDialog());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(Part(window, "RulesFileSection")->isVisible());

        Part(window, "RulesFileBox")->forceActiveFocus();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        Type(window, missing);
        Click(window, "SaveButton");
        QCOMPARE(Text(window, "ErrorText"), QStringLiteral("Rules file not found: ") + missing);
        QVERIFY(Part(window, "ErrorText")->isVisible());
        QVERIFY(!QFile::exists(desktop.path()));

        window->close();
        QVERIFY(shown.wait());
        QVERIFY(!shown.error());
        QVERIFY(!shown.value()->isValid());
        QVERIFY(!QFile::exists(desktop.path()));
    }
};

TARNWELL_GUI_TEST_MAIN(SettingsDialogTest)
#include "SettingsDialogTest.moc"
