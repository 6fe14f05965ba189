#include "app/views/windows/FanwickWindows.h"
#include "app/windows/NameViewModel.h"
#include "shell/views/WindowHost.h"
#include "support/QuickParts.h"
#include "support/TestMain.h"
#include "support/app/ShownParts.h"
#include "support/app/HostedMain.h"
#include "shell/views/QmlTestSupport.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

Q_IMPORT_QML_PLUGIN(Tarnwell_Fanwick_DesktopPlugin)

using namespace Tarnwell::Desktop::Views;
using namespace Tarnwell::Fanwick::Desktop::Services;
using namespace Tarnwell::Fanwick::Desktop::Views;
using namespace Tarnwell::Testing;

using OptionalText = std::optional<QString>;
using OptionalAnswer = std::optional<SqlPasswordAnswer>;

Q_DECLARE_METATYPE(OptionalText)

namespace {

// The visible window that has a part of this name, if there is one.
QQuickWindow *Shown(const char *partName)
{
    return Tarnwell::Testing::App::WindowWith(QString::fromLatin1(partName));
}

// Makes the dialog the active window, so keys reach it.
bool Activate(QQuickWindow *window)
{
    window->requestActivate();
    return QTest::qWaitForWindowActive(window) && QTest::qWaitForWindowExposed(window);
}

// The shown window with that part, made active; null when there is none.
QQuickWindow *ActiveWindowWith(const char *partName)
{
    QQuickWindow *window = Shown(partName);
    return window && Activate(window) ? window : nullptr;
}

bool WriteFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("{}") == 2;
}

// Offscreen there is no system picker: the toolkit draws its own inside the owner window.
// Choosing a file there and pressing its accept is what the user does.
bool ChooseFile(QWindow &owner, const QString &path)
{
    for (QObject *drawn : owner.findChildren<QObject *>()) {
        // A picker closed a moment ago may still be there, hidden.
        if (drawn->inherits("QQuickFileDialogImpl") && drawn->property("visible").toBool()) {
            return drawn->setProperty("currentFolder", QUrl::fromLocalFile(QFileInfo(path).path())) &&
                   drawn->setProperty("selectedFile", QUrl::fromLocalFile(path)) &&
                   QMetaObject::invokeMethod(drawn, "accept");
        }
    }
    qWarning("No file picker drawn");
    return false;
}

int VisibleWindows()
{
    int count = 0;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        count += window->isVisible() ? 1 : 0;
    return count;
}

QCoro::Task<bool> Ended(QCoro::Task<void> task)
{
    co_await task;
    co_return true;
}

// Takes the URLs handed to the system's launcher.
class Launcher : public QObject
{
    Q_OBJECT

public:
    Launcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~Launcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QList<QUrl> opened;

public slots:
    void Open(const QUrl &url) { opened.append(url); }
};

// A shown main window, the host over it and the service with the host's owner rule.
struct Fixture : Tarnwell::Testing::App::HostedMain<QQuickWindow> {
    FanwickWindows windows{host, host.OwnerGetter()};
};

// The open picker of the main window.
QObject *ShownPicker(QWindow &owner)
{
    QObject *picker = owner.findChild<QObject *>(QStringLiteral("Picker"));
    return picker && picker->property("visible").toBool() ? picker : nullptr;
}

}

class FanwickWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { RenderOneLastFrame(); }

    void withoutAnOwnerNothingIsShownAndEveryOperationGivesItsEmptyResult()
    {
        QQmlEngine engine;
        WindowHost host(engine);
        int asked = 0;
        FanwickWindows windows(host, [&asked]() -> QWindow * {
            ++asked;
            return nullptr;
        });
        Launcher launcher;
        QTemporaryDir folder;
        const int before = VisibleWindows();
        bool validated = false;

        Started<OptionalText> name(windows.AskNameAsync(QStringLiteral("New list"), QString(),
                                                        [&validated](const QString &) {
                                                            validated = true;
                                                            return OptionalText();
                                                        }));
        Started<OptionalAnswer> password(windows.AskPasswordAsync(QStringLiteral("s"), QStringLiteral("l"), {}));
        Started<OptionalText> script(windows.PickScriptAsync());
        Started<OptionalText> picked(windows.PickFolderAsync(QStringLiteral("Folder")));
        Started<OptionalText> project(windows.PickProjectAsync());
        Started<OptionalText> save(windows.PickSaveProjectAsync(QStringLiteral("a.fanwick.json")));
        Started<bool> opened(Ended(windows.OpenFileAsync(folder.path())));

        for (const bool done : {name.done(), password.done(), script.done(), picked.done(), project.done(),
                                save.done(), opened.done()})
            QVERIFY(done);
        QCOMPARE(*name.value(), OptionalText());
        QVERIFY(!password.value()->has_value());
        QCOMPARE(*script.value(), OptionalText());
        QCOMPARE(*picked.value(), OptionalText());
        QCOMPARE(*project.value(), OptionalText());
        QCOMPARE(*save.value(), OptionalText());
        QVERIFY(!opened.error());
        QCOMPARE(asked, 7);
        QVERIFY(!validated);
        QVERIFY(launcher.opened.isEmpty());
        QCOMPARE(VisibleWindows(), before);
    }

    void theNameWindowOpensWithTheTitleAndTheInitialTextSelected()
    {
        Fixture desktop;
        Started<OptionalText> asked(desktop.windows.AskNameAsync(QStringLiteral("Rename Shops"), QStringLiteral("Shops"),
                                                                 {}));
        QPointer<QQuickWindow> window(Shown("NameBox"));
        QVERIFY(window);
        QCOMPARE(window->transientParent(), static_cast<QWindow *>(&desktop.main));
        QCOMPARE(window->modality(), Qt::WindowModal);
        QCOMPARE(window->flags() & Qt::WindowType_Mask, Qt::Dialog);
        QCOMPARE(window->title(), QStringLiteral("Rename Shops"));
        QCOMPARE(window->width(), 420);
        QCOMPARE(window->minimumWidth(), window->maximumWidth());
        QCOMPARE(window->minimumHeight(), window->maximumHeight());
        QCOMPARE(Text(window, "Heading"), QStringLiteral("Rename Shops"));
        QCOMPARE(Text(window, "NameBox"), QStringLiteral("Shops"));
        QCOMPARE(Property(window, "NameBox", "placeholderText").toString(), QStringLiteral("Such as Every shop"));
        QVERIFY(!Part(window, "Problem")->isVisible());
        QCOMPARE(Text(window, "OkButton"), QStringLiteral("OK"));
        QCOMPARE(Text(window, "CancelButton"), QStringLiteral("Cancel"));
        for (const char *button : {"OkButton", "CancelButton"}) {
            QCOMPARE(Property(window, button, "leftPadding").toReal(), 16.0);
            QCOMPARE(Property(window, button, "rightPadding").toReal(), 16.0);
            QCOMPARE(Property(window, button, "topPadding").toReal(), 5.0);
            QCOMPARE(Property(window, button, "bottomPadding").toReal(), 5.0);
        }

        QVERIFY(Activate(window));
        QVERIFY(Part(window, "NameBox")->hasActiveFocus());
        QCOMPARE(Property(window, "NameBox", "selectedText").toString(), QStringLiteral("Shops"));

        // Typing replaces the selected name.
        Type(window, QStringLiteral("Depots"));
        QTest::keyClick(window.data(), Qt::Key_Return);
        QVERIFY(asked.wait());
        QVERIFY(!asked.error());
        QCOMPARE(*asked.value(), OptionalText(QStringLiteral("Depots")));
        QTRY_VERIFY(!window);
    }

    void aNameTypedWithBlanksComesBackTrimmedAndTheValidatorSeesItTrimmed()
    {
        Fixture desktop;
        QStringList judged;
        Started<OptionalText> asked(desktop.windows.AskNameAsync(QStringLiteral("New list"), QString(),
                                                                 [&judged](const QString &name) {
                                                                     judged.append(name);
                                                                     return OptionalText();
                                                                 }));
        QPointer<QQuickWindow> window(Shown("NameBox"));
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("New list"));
        QCOMPARE(Text(window, "NameBox"), QString());
        QVERIFY(Activate(window));

        Type(window, QStringLiteral("  Every shop  "));
        QTest::keyClick(window.data(), Qt::Key_Enter);
        QVERIFY(asked.wait());
        QCOMPARE(*asked.value(), OptionalText(QStringLiteral("Every shop")));
        QCOMPARE(judged, QStringList{QStringLiteral("Every shop")});
    }

    void aRefusedNameKeepsTheWindowOpenWithTheProblemAndEscapeGivesNothing()
    {
        Fixture desktop;
        int calls = 0;
        Started<OptionalText> asked(desktop.windows.AskNameAsync(QStringLiteral("New list"), QStringLiteral("Shops"),
                                                                 [&calls](const QString &) {
                                                                     ++calls;
                                                                     return OptionalText(
                                                                         QStringLiteral("A list named Shops exists already."));
                                                                 }));
        QPointer<QQuickWindow> window(ActiveWindowWith("NameBox"));
        QVERIFY(window);
        const int heightBefore = window->height();

        QTest::keyClick(window.data(), Qt::Key_Return);
        QCOMPARE(calls, 1);
        QVERIFY(!asked.done());
        QVERIFY(window->isVisible());
        QVERIFY(Part(window, "Problem")->isVisible());
        QCOMPARE(Text(window, "Problem"), QStringLiteral("A list named Shops exists already."));
        QTRY_VERIFY(window->height() > heightBefore);

        // The OK button too; the box has the focus again, its text not selected again.
        Click(window, "OkButton");
        QCOMPARE(calls, 2);
        QVERIFY(window->isVisible());
        QVERIFY(Part(window, "NameBox")->hasActiveFocus());
        QCOMPARE(Property(window, "NameBox", "selectedText").toString(), QString());

        QTest::keyClick(window.data(), Qt::Key_Escape);
        QVERIFY(asked.wait());
        QCOMPARE(*asked.value(), OptionalText());
        QCOMPARE(calls, 2);
    }

    void cancelAndTheTitleBarGiveNoName()
    {
        Fixture desktop;
        Started<OptionalText> cancelled(desktop.windows.AskNameAsync(QStringLiteral("New list"), QStringLiteral("x"), {}));
        QPointer<QQuickWindow> window(Shown("NameBox"));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        Click(window, "CancelButton");
        QVERIFY(cancelled.wait());
        QCOMPARE(*cancelled.value(), OptionalText());
        QTRY_VERIFY(!window);

        Started<OptionalText> closed(desktop.windows.AskNameAsync(QStringLiteral("New list"), QStringLiteral("x"), {}));
        window = Shown("NameBox");
        QVERIFY(window);
        window->close();
        QVERIFY(closed.wait());
        QCOMPARE(*closed.value(), OptionalText());
    }

    void theNameWindowWithoutArgumentsTakesAnything()
    {
        Fixture desktop;
        Tarnwell::Fanwick::Desktop::ViewModels::NameViewModel model;
        std::unique_ptr<QQuickWindow> created;
        {
            QQmlComponent component(&desktop.engine);
            component.setData("import Tarnwell.Fanwick.Desktop\nNameWindow {}\n", QUrl());
            created.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
                {{QStringLiteral("viewModel"), QVariant::fromValue<QObject *>(&model)}})));
            QVERIFY2(created, qPrintable(component.errorString()));
        }
        QCOMPARE(created->title(), QStringLiteral("List name"));
        QPointer<QQuickWindow> window(created.get());
        Started<QVariant> shown(desktop.host.ShowModalAsync(std::move(created), &desktop.main));
        QVERIFY(Activate(window));
        QTest::keyClick(window.data(), Qt::Key_Return);
        QVERIFY(shown.wait());
        QCOMPARE(*shown.value(), QVariant(true));
        QCOMPARE(model.Name(), OptionalText(QString()));
    }

    void thePasswordWindowShowsTheLoginAndServerAndTheProblem_data()
    {
        QTest::addColumn<OptionalText>("problem");
        QTest::addColumn<bool>("shown");
        QTest::newRow("problem") << OptionalText(QStringLiteral("Login failed for user 'app'.")) << true;
        QTest::newRow("none") << OptionalText() << false;
        QTest::newRow("blank") << OptionalText(QStringLiteral("  ")) << false;
    }

    void thePasswordWindowShowsTheLoginAndServerAndTheProblem()
    {
        QFETCH(OptionalText, problem);
        QFETCH(bool, shown);
        Fixture desktop;
        Started<OptionalAnswer> asked(
            desktop.windows.AskPasswordAsync(QStringLiteral("sql01.contoso.com"), QStringLiteral("app"), problem));
        QPointer<QQuickWindow> window(Shown("PasswordBox"));
        QVERIFY(window);
        QCOMPARE(window->transientParent(), static_cast<QWindow *>(&desktop.main));
        QCOMPARE(window->modality(), Qt::WindowModal);
        QCOMPARE(window->title(), QStringLiteral("SQL login password"));
        QCOMPARE(window->width(), 460);
        QCOMPARE(window->minimumHeight(), window->maximumHeight());
        QCOMPARE(Text(window, "Heading"), QStringLiteral("Password for app on sql01.contoso.com"));
        QCOMPARE(Part(window, "Reason")->isVisible(), shown);
        if (shown)
            QCOMPARE(Text(window, "Reason"), *problem);
        QCOMPARE(Property(window, "PasswordBox", "placeholderText").toString(), QStringLiteral("Password"));
        QCOMPARE(Property(window, "PasswordBox", "echoMode").toInt(), 2); // TextInput.Password
        QCOMPARE(Property(window, "PasswordBox", "passwordCharacter").toString(), QStringLiteral("\u2022"));
        QCOMPARE(Text(window, "RememberBox"), QStringLiteral("Remember it in the system's secure store"));
        QCOMPARE(Property(window, "RememberBox", "checked").toBool(), false);
        QCOMPARE(Text(window, "Note"),
                 QStringLiteral("Tarnwell gives it to SQL Server only. Without Remember, it is kept until the app "
                                "closes. It is never written to a file or log."));
        QCOMPARE(Property(window, "Note", "font").value<QFont>().pixelSize(), 12);
        QCOMPARE(Text(window, "OkButton"), QStringLiteral("OK"));
        QCOMPARE(Text(window, "CancelButton"), QStringLiteral("Cancel"));

        QVERIFY(Activate(window));
        QVERIFY(Part(window, "PasswordBox")->hasActiveFocus());
        QTest::keyClick(window.data(), Qt::Key_Escape);
        QVERIFY(asked.wait());
        QVERIFY(!asked.value()->has_value());
    }

    void okWithAnEmptyBoxDoesNothingAndThePasswordComesBackAsTyped()
    {
        Fixture desktop;
        Started<OptionalAnswer> asked(desktop.windows.AskPasswordAsync(QStringLiteral("s"), QStringLiteral("l"), {}));
        QPointer<QQuickWindow> window(ActiveWindowWith("PasswordBox"));
        QVERIFY(window);
        const int heightBefore = window->height();

        QTest::keyClick(window.data(), Qt::Key_Return);
        Click(window, "OkButton");
        QVERIFY(!asked.done());
        QVERIFY(window->isVisible());
        QVERIFY(!Part(window, "Reason")->isVisible());
        QCOMPARE(window->height(), heightBefore);
        QVERIFY(Part(window, "PasswordBox")->hasActiveFocus());

        Type(window, QStringLiteral(" pass word "));
        // What the box shows is masked, unless the reveal button is down.
        QCOMPARE(Property(window, "PasswordBox", "displayText").toString(), QString(11, QChar(0x2022)));
        QVERIFY(Part(window, "RevealButton")->isVisible());
        Click(window, "RevealButton");
        QCOMPARE(Property(window, "PasswordBox", "displayText").toString(), QStringLiteral(" pass word "));
        Click(window, "RevealButton");
        QCOMPARE(Property(window, "PasswordBox", "displayText").toString(), QString(11, QChar(0x2022)));
        QVERIFY(Part(window, "PasswordBox")->hasActiveFocus());
        QQuickItem *box = Part(window, "PasswordBox");
        QTest::keyClick(window.data(), Qt::Key_Return);
        QVERIFY(asked.wait());
        QVERIFY(!asked.error());
        const OptionalAnswer &answer = *asked.value();
        QVERIFY(answer);
        QCOMPARE(answer->Password().revealQString(), QStringLiteral(" pass word "));
        QVERIFY(!answer->Remember());
        // The box was cleared before the window closed.
        if (window)
            QCOMPARE(box->property("text").toString(), QString());
    }

    void rememberIsTrueOnlyWhenTicked()
    {
        Fixture desktop;
        Started<OptionalAnswer> asked(desktop.windows.AskPasswordAsync(QStringLiteral("s"), QStringLiteral("l"), {}));
        QPointer<QQuickWindow> window(ActiveWindowWith("PasswordBox"));
        QVERIFY(window);
        Type(window, QStringLiteral("Secret1"));
        Click(window, "RememberBox");
        QCOMPARE(Property(window, "RememberBox", "checked").toBool(), true);
        Click(window, "OkButton");
        QVERIFY(asked.wait());
        QVERIFY(*asked.value());
        QCOMPARE((*asked.value())->Password().revealQString(), QStringLiteral("Secret1"));
        QVERIFY((*asked.value())->Remember());
    }

    void cancelClearsTheBoxAndGivesNoAnswer()
    {
        Fixture desktop;
        Started<OptionalAnswer> asked(desktop.windows.AskPasswordAsync(QStringLiteral("s"), QStringLiteral("l"), {}));
        QPointer<QQuickWindow> window(ActiveWindowWith("PasswordBox"));
        QVERIFY(window);
        Type(window, QStringLiteral("typed"));
        QPointer<QQuickItem> box(Part(window, "PasswordBox"));
        QVERIFY(box->property("canUndo").toBool());
        bool clearedWhileOpen = false;
        QObject::connect(window, &QWindow::visibleChanged, box, [&](bool visible) {
            if (!visible)
                clearedWhileOpen =
                    box->property("text").toString().isEmpty() && !box->property("canUndo").toBool();
        });
        Click(window, "CancelButton");
        QVERIFY(asked.wait());
        QVERIFY(!asked.value()->has_value());
        QVERIFY(clearedWhileOpen);

        // Closed from the title bar: no answer either, even with a typed password.
        Started<OptionalAnswer> closed(desktop.windows.AskPasswordAsync(QStringLiteral("s"), QStringLiteral("l"), {}));
        window = Shown("PasswordBox");
        QVERIFY(window);
        QVERIFY(Activate(window));
        Type(window, QStringLiteral("typed"));
        window->close();
        QVERIFY(closed.wait());
        QVERIFY(!closed.value()->has_value());
    }

    void thePickersOptions()
    {
        const PickerOptions script = FanwickWindows::ScriptPicker();
        QCOMPARE(script.Kind, PickerOptions::Mode::OpenFile);
        QCOMPARE(script.Title, QStringLiteral("Choose the SQL script to run"));
        QCOMPARE(script.NameFilters, (QStringList{QStringLiteral("SQL script (*.sql)"), QStringLiteral("Any file (*)")}));

        const PickerOptions folder = FanwickWindows::FolderPicker(QStringLiteral("Where to"));
        QCOMPARE(folder.Kind, PickerOptions::Mode::OpenFolder);
        QCOMPARE(folder.Title, QStringLiteral("Where to"));
        QVERIFY(folder.NameFilters.isEmpty());

        const PickerOptions project = FanwickWindows::ProjectPicker();
        QCOMPARE(project.Kind, PickerOptions::Mode::OpenFile);
        QCOMPARE(project.Title, QStringLiteral("Choose a SQL Fanwick project file"));
        QCOMPARE(project.NameFilters, (QStringList{QStringLiteral("SQL Fanwick project (*.fanwick.json)"),
                                                   QStringLiteral("JSON (*.json)")}));

        const PickerOptions save = FanwickWindows::SaveProjectPicker(QStringLiteral("Shops.fanwick.json"));
        QCOMPARE(save.Kind, PickerOptions::Mode::SaveFile);
        QCOMPARE(save.Title, QStringLiteral("Save the SQL Fanwick project file"));
        QCOMPARE(save.NameFilters, QStringList{QStringLiteral("SQL Fanwick project (*.fanwick.json)")});
        QCOMPARE(save.DefaultSuffix, QStringLiteral("json"));
        QCOMPARE(save.SuggestedName, QStringLiteral("Shops.fanwick.json"));
    }

    void theScriptPickerGivesTheChosenLocalFile()
    {
        Fixture desktop;
        QVERIFY(QTest::qWaitForWindowExposed(&desktop.main));
        Started<OptionalText> picked(desktop.windows.PickScriptAsync());
        QPointer<QObject> picker(ShownPicker(desktop.main));
        QVERIFY(picker);
        QCOMPARE(picker->property("title").toString(), QStringLiteral("Choose the SQL script to run"));
        QCOMPARE(picker->property("nameFilters").toStringList(),
                 (QStringList{QStringLiteral("SQL script (*.sql)"), QStringLiteral("Any file (*)")}));
        QCOMPARE(picker->property("fileMode").toInt(), 0); // FileDialog.OpenFile: one file
        QCOMPARE(picker->property("parentWindow").value<QWindow *>(), static_cast<QWindow *>(&desktop.main));

        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("deploy.sql"));
        QVERIFY(WriteFile(path));
        QVERIFY(ChooseFile(desktop.main, path));
        QVERIFY(picked.wait());
        QVERIFY(!picked.error());
        QCOMPARE(*picked.value(), OptionalText(path));
        QTRY_VERIFY(!picker);
    }

    void aCancelledPickerOrOneThatGivesNoFileGivesNothing()
    {
        Fixture desktop;
        QVERIFY(QTest::qWaitForWindowExposed(&desktop.main));
        Started<OptionalText> cancelled(desktop.windows.PickProjectAsync());
        QObject *picker = ShownPicker(desktop.main);
        QVERIFY(picker);
        QCOMPARE(picker->property("title").toString(), QStringLiteral("Choose a SQL Fanwick project file"));
        QCOMPARE(picker->property("nameFilters").toStringList(),
                 (QStringList{QStringLiteral("SQL Fanwick project (*.fanwick.json)"), QStringLiteral("JSON (*.json)")}));
        QVERIFY(QMetaObject::invokeMethod(picker, "reject"));
        QVERIFY(cancelled.wait());
        QCOMPARE(*cancelled.value(), OptionalText());

        // Accepted with nothing chosen.
        Started<OptionalText> empty(desktop.windows.PickProjectAsync());
        QTRY_VERIFY(ShownPicker(desktop.main));
        QVERIFY(QMetaObject::invokeMethod(ShownPicker(desktop.main), "accept"));
        QVERIFY(empty.wait());
        QCOMPARE(*empty.value(), OptionalText());
    }

    void theSavePickerSuggestsTheNameOffersOnlyProjectsAndAsksBeforeReplacing()
    {
        Fixture desktop;
        QVERIFY(QTest::qWaitForWindowExposed(&desktop.main));
        Started<OptionalText> picked(desktop.windows.PickSaveProjectAsync(QStringLiteral("Every shop.fanwick.json")));
        QObject *picker = ShownPicker(desktop.main);
        QVERIFY(picker);
        QCOMPARE(picker->property("title").toString(), QStringLiteral("Save the SQL Fanwick project file"));
        QCOMPARE(picker->property("fileMode").toInt(), 2); // FileDialog.SaveFile
        QCOMPARE(picker->property("nameFilters").toStringList(),
                 QStringList{QStringLiteral("SQL Fanwick project (*.fanwick.json)")});
        QCOMPARE(picker->property("defaultSuffix").toString(), QStringLiteral("json"));
        QCOMPARE(picker->property("selectedFile").toUrl().fileName(), QStringLiteral("Every shop.fanwick.json"));
        QCOMPARE(picker->property("acceptLabel").toString(), QStringLiteral("Save"));
        // The system's picker asks before replacing a file unless DontConfirmOverwrite (0x4) is set.
        QCOMPARE(picker->property("options").toInt() & 0x4, 0);

        // A new file is given at once.
        QTemporaryDir folder;
        const QString fresh = folder.filePath(QStringLiteral("night.fanwick.json"));
        QVERIFY(ChooseFile(desktop.main, fresh));
        QVERIFY(picked.wait());
        QCOMPARE(*picked.value(), OptionalText(fresh));
        QVERIFY(!Shown("YesButton"));

        // The toolkit's own picker, drawn here, does not ask: the question comes after it.
        const QString path = folder.filePath(QStringLiteral("Every shop.fanwick.json"));
        QVERIFY(WriteFile(path));
        Started<OptionalText> replaced(desktop.windows.PickSaveProjectAsync(QStringLiteral("Every shop.fanwick.json")));
        QTRY_VERIFY(ShownPicker(desktop.main));
        QVERIFY(ChooseFile(desktop.main, path));
        QTRY_VERIFY(Shown("YesButton"));
        QCOMPARE(Text(Shown("YesButton"), "QuestionText"), QStringLiteral("Replace Every shop.fanwick.json?"));
        QCOMPARE(Text(Shown("YesButton"), "DetailText"), QString::fromUtf16(IFanwickWindows::ReplaceProjectDetail));

        // No goes back to the picker, at that file.
        Click(Shown("YesButton"), "NoButton");
        QTRY_VERIFY(ShownPicker(desktop.main));
        QVERIFY(!replaced.done());
        QCOMPARE(QUrl(ShownPicker(desktop.main)->property("selectedFile").toUrl()).toLocalFile(), path);
        QVERIFY(ChooseFile(desktop.main, path));
        QTRY_VERIFY(Shown("YesButton"));
        Click(Shown("YesButton"), "YesButton");
        QVERIFY(replaced.wait());
        QCOMPARE(*replaced.value(), OptionalText(path));
    }

    void aPickerStartsInTheFolderTheLastOneEndedIn()
    {
        Fixture desktop;
        QVERIFY(QTest::qWaitForWindowExposed(&desktop.main));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("deploy.sql"));
        QVERIFY(WriteFile(path));
        Started<OptionalText> script(desktop.windows.PickScriptAsync());
        QTRY_VERIFY(ShownPicker(desktop.main));
        QVERIFY(ChooseFile(desktop.main, path));
        QVERIFY(script.wait());
        QCOMPARE(*script.value(), OptionalText(path));

        Started<OptionalText> project(desktop.windows.PickProjectAsync());
        QTRY_VERIFY(ShownPicker(desktop.main));
        QCOMPARE(ShownPicker(desktop.main)->property("currentFolder").toUrl().toLocalFile(), folder.path());
        QVERIFY(QMetaObject::invokeMethod(ShownPicker(desktop.main), "reject"));
        QVERIFY(project.wait());

        // The save picker suggests its name there too.
        Started<OptionalText> save(desktop.windows.PickSaveProjectAsync(QStringLiteral("Shops.fanwick.json")));
        QTRY_VERIFY(ShownPicker(desktop.main));
        QCOMPARE(ShownPicker(desktop.main)->property("selectedFile").toUrl().toLocalFile(),
                 folder.filePath(QStringLiteral("Shops.fanwick.json")));
        QVERIFY(QMetaObject::invokeMethod(ShownPicker(desktop.main), "reject"));
        QVERIFY(save.wait());

        // A folder that has gone since is not where the next one starts.
        const QString gone = folder.path();
        QVERIFY(folder.remove());
        Started<OptionalText> again(desktop.windows.PickScriptAsync());
        QTRY_VERIFY(ShownPicker(desktop.main));
        QVERIFY(ShownPicker(desktop.main)->property("currentFolder").toUrl().toLocalFile() != gone);
        QVERIFY(QMetaObject::invokeMethod(ShownPicker(desktop.main), "reject"));
        QVERIFY(again.wait());
    }

    void theFolderPickerHasTheCallersTitle()
    {
        Fixture desktop;
        QVERIFY(QTest::qWaitForWindowExposed(&desktop.main));
        const QString title = QStringLiteral("The folder to save the result sets in, as CSV files");
        Started<OptionalText> picked(desktop.windows.PickFolderAsync(title));
        QObject *picker = ShownPicker(desktop.main);
        QVERIFY(picker);
        QCOMPARE(picker->property("title").toString(), title);
        QVERIFY(picker->metaObject()->indexOfProperty("selectedFolder") >= 0);

        QTemporaryDir folder;
        QVERIFY(picker->setProperty("selectedFolder", QUrl::fromLocalFile(folder.path())));
        QVERIFY(QMetaObject::invokeMethod(picker, "accept"));
        QVERIFY(picked.wait());
        QCOMPARE(*picked.value(), OptionalText(folder.path()));
    }

    void openFileHandsAFolderOrAFileToTheLauncher()
    {
        Fixture desktop;
        Launcher launcher;
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("deploy.sql"));
        const QString missing = folder.filePath(QStringLiteral("gone/deploy.sql"));

        Started<bool> openedFolder(Ended(desktop.windows.OpenFileAsync(folder.path())));
        Started<bool> openedFile(Ended(desktop.windows.OpenFileAsync(file)));
        Started<bool> openedMissing(Ended(desktop.windows.OpenFileAsync(missing)));
        QVERIFY(openedFolder.wait() && openedFile.wait() && openedMissing.wait());
        QVERIFY(!openedFolder.error() && !openedFile.error() && !openedMissing.error());
        QCOMPARE(launcher.opened.size(), 3);
        QCOMPARE(QDir::cleanPath(launcher.opened[0].toLocalFile()), QDir::cleanPath(folder.path()));
        QVERIFY(launcher.opened[0].path().endsWith(QLatin1Char('/')));
        QCOMPARE(launcher.opened[1], QUrl::fromLocalFile(file));
        QCOMPARE(launcher.opened[2], QUrl::fromLocalFile(missing));
    }

};

TARNWELL_GUI_TEST_MAIN(FanwickWindowsTest)
#include "FanwickWindowsTest.moc"
