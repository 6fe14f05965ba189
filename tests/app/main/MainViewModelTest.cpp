#include "app/main/MainViewModel.h"

#include "app/pick/PickFakes.h"
#include "runner/FanwickProject.h"
#include "runner/RunReport.h"
#include "shell/settings/DesktopSettings.h"
#include "shell/account/AccountFakes.h"
#include "shell/account/AccountViewModel.h"
#include "shell/settingsdialog/SettingsViewModel.h"
#include "support/AwaitTask.h"
#include "support/app/AppStores.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <functional>

using namespace Tarnwell::Testing::Pick;
using namespace Tarnwell::Core::Identity;
using namespace Tarnwell::Desktop::ViewModels;
using namespace Tarnwell::Fanwick;
using namespace Tarnwell::Fanwick::Desktop::Lists;
using namespace Tarnwell::Fanwick::Desktop::Services;
using namespace Tarnwell::Fanwick::Desktop::ViewModels;
using namespace Tarnwell::Testing;

namespace {

// The secure store of the password memory: notes the thread each removal runs on and
// can fail a removal as an unreachable keyring does.
class WatchedStore : public MemoryStore
{
public:
    bool Remove(const QString &key) override
    {
        m_removedOn = QThread::currentThread();
        if (m_failRemove)
            throw Tarnwell::Core::SecureStoreUnavailableException(nullptr);
        return MemoryStore::Remove(key);
    }

    std::atomic<QThread *> m_removedOn = nullptr;
    std::atomic<bool> m_failRemove = false;
};

// The windows the main view model opens, answering as the test set them up.
class MainWindows : public IFanwickWindows
{
public:
    QCoro::Task<std::optional<SqlPasswordAnswer>> AskPasswordAsync(QString, QString, std::optional<QString>) override
    {
        co_return std::nullopt;
    }

    QCoro::Task<std::optional<QString>> AskNameAsync(QString title, QString text, NameValidator validator) override
    {
        m_nameTitles.append(title);
        m_nameTexts.append(text);
        m_validator = validator;
        std::optional<QString> name = m_name;
        if (name && validator(name->trimmed()))
            name.reset();
        co_return name ? std::optional<QString>(name->trimmed()) : std::nullopt;
    }

    QCoro::Task<void> ShowPickDatabaseAsync(PickDatabaseViewModel &model) override
    {
        m_pickTitles.append(model.Title());
        if (m_pick)
            co_await m_pick(model);
    }

    QCoro::Task<std::optional<QString>> PickProjectAsync() override
    {
        std::optional<QString> path = m_project;
        co_return path;
    }

    QCoro::Task<std::optional<QString>> PickSaveProjectAsync(QString suggestedName) override
    {
        m_suggested.append(suggestedName);
        std::optional<QString> path = m_saveProject;
        co_return path;
    }

    std::optional<QString> m_name;
    QStringList m_nameTitles;
    QStringList m_nameTexts;
    NameValidator m_validator;
    std::function<QCoro::Task<void>(PickDatabaseViewModel &)> m_pick;
    QStringList m_pickTitles;
    std::optional<QString> m_project;
    std::optional<QString> m_saveProject;
    QStringList m_suggested;
};

SqlTarget Entra(const QString &server, const QString &database)
{
    return SqlTarget(server, database, SqlSignIn::Entra, false, std::nullopt);
}

SqlTarget Windows(const QString &server, const QString &database)
{
    return SqlTarget(server, database, SqlSignIn::Windows, false, std::nullopt);
}

SqlTarget Login(const QString &server, const QString &database, std::optional<QString> user)
{
    return SqlTarget(server, database, SqlSignIn::SqlLogin, false, std::move(user));
}

SavedList List(const QString &name, std::vector<SqlTarget> targets = {})
{
    return SavedList(name).WithDatabases(SharedList<SqlTarget>(std::move(targets)));
}

QStringList Names(const QList<ListItemViewModel *> &items)
{
    QStringList names;
    for (const ListItemViewModel *item : items)
        names.append(item->Name());
    return names;
}

QStringList Names(const QList<DatabaseItemViewModel *> &items)
{
    QStringList names;
    for (const DatabaseItemViewModel *item : items)
        names.append(item->Name());
    return names;
}

}

class MainViewModelTest : public QObject, public Tarnwell::Testing::App::AppStores<WatchedStore>
{
    Q_OBJECT

private:
    std::unique_ptr<MainWindows> m_windows;
    std::unique_ptr<FakeSignInService> m_signIn;
    std::unique_ptr<AccountViewModel> m_account;
    std::shared_ptr<FakeAzure> m_azure;
    std::unique_ptr<MainViewModel> m_main;

    // The bag over the lists file as it is now, and a main view model over it.
    MainViewModel &Make(AssistantToolsFactory tools = {})
    {
        m_main.reset();
        auto factory = [azure = m_azure](Credential credential) -> std::shared_ptr<Tarnwell::Sql::ISqlService> {
            if (credential)
                return azure;
            return std::make_shared<FakeAzure>();
        };
        MakeServices(factory, *m_account, *m_windows);
        m_main = std::make_unique<MainViewModel>(*m_services, std::move(tools));
        return *m_main;
    }

    void Store(const std::vector<SavedList> &lists)
    {
        ListStore store(ListsPath());
        for (const SavedList &list : lists)
            store.Save(list);
    }

    QString ScriptFile(const QString &text = QStringLiteral("SELECT 1;"))
    {
        const QString path = m_dir->filePath(QStringLiteral("script.sql"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(text.toUtf8());
        return path;
    }

    ListItemViewModel *Item(const QString &name) const
    {
        for (ListItemViewModel *item : m_main->Lists())
            if (item->Name() == name)
                return item;
        return nullptr;
    }

    // Selects the list with a script and starts a run that waits for the account's
    // credential until the gate opens.
    std::unique_ptr<Running<void>> StartHeldRun(const Gate &gate)
    {
        m_signIn->credentialGate = gate;
        m_main->Current()->UseScript(ScriptFile());
        auto run = std::make_unique<Running<void>>(m_main->RunCommandAsync());
        if (!QTest::qWaitFor([this] { return m_main->IsRunning(); }, 5000))
            return nullptr;
        return run;
    }

private slots:
    void init()
    {
        SetUpStores();
        m_dialogs = std::make_unique<FakeDialogs>(/*unqueuedAnswer=*/false);
        m_windows = std::make_unique<MainWindows>();
        m_signIn = std::make_unique<FakeSignInService>();
        m_signIn->account = SignInAccount{QStringLiteral("ada@example.com"), QStringLiteral("tenant-1")};
        m_account = std::make_unique<AccountViewModel>(*m_signIn, *m_settings, nullptr);
        m_azure = std::make_shared<FakeAzure>();
    }

    void cleanup()
    {
        m_main.reset();
        // Screens dropped earlier go with the events still queued.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_services.reset();
        m_account.reset();
        TearDownStores();
    }

    void startsWithNothingSelected()
    {
        Store({List(QStringLiteral("Beta")), List(QStringLiteral("alpha"), {Windows("s", "d")})});
        MainViewModel &main = Make();
        QCOMPARE(Names(main.Lists()), (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta")}));
        QCOMPARE(main.Lists()[0]->Description(), QStringLiteral("1 database"));
        QCOMPARE(main.Lists()[1]->Description(), QStringLiteral("0 databases"));
        QCOMPARE(main.Selected(), nullptr);
        QVERIFY(!main.HasList());
        QCOMPARE(main.DatabaseCount(), 0);
        QCOMPARE(main.Current(), nullptr);
        QVERIFY(!main.IsEmpty());
        QVERIFY(!main.ShowAssistant());
        QCOMPARE(&main.Account(), m_account.get());
    }

    void isEmptyWithoutLists()
    {
        MainViewModel &main = Make();
        QVERIFY(main.IsEmpty());
        QVERIFY(main.CanNewListCommand());
        QVERIFY(!main.CanRenameListCommand());
        QVERIFY(!main.CanSaveProjectCommand());
        QVERIFY(!main.CanRunCommand());
        QVERIFY(!main.CanStopCommand());
    }

    void selectingAnotherListMakesANewRunScreen()
    {
        Store({List(QStringLiteral("A"), {Windows("s1", "a1"), Windows("s1", "a2")}),
               List(QStringLiteral("B"), {Windows("s2", "b1")})});
        MainViewModel &main = Make();
        QSignalSpy selected(&main, &MainViewModel::selectedChanged);

        main.SetSelected(Item(QStringLiteral("A")));
        RunViewModel *first = main.Current();
        QVERIFY(first);
        QCOMPARE(first->Title(), QStringLiteral("A"));
        QCOMPARE(Names(main.Databases()), (QStringList{QStringLiteral("a1"), QStringLiteral("a2")}));
        QCOMPARE(main.Databases()[0]->Description(), QStringLiteral("s1, Windows sign-in"));
        QVERIFY(main.HasList());

        main.SetSelected(Item(QStringLiteral("B")));
        QPointer<RunViewModel> second = main.Current();
        QVERIFY(second && second != first);
        QCOMPARE(Names(main.Databases()), (QStringList{QStringLiteral("b1")}));

        main.SetSelected(Item(QStringLiteral("A")));
        QVERIFY(main.Current() != second);
        QCOMPARE(main.Current()->Title(), QStringLiteral("A"));
        QCOMPARE(selected.count(), 3);

        main.SetSelected(nullptr);
        QCOMPARE(main.Current(), nullptr);
        QCOMPARE(main.DatabaseCount(), 0);
        // The dropped screens go once the event loop runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(second.isNull());
    }

    void databasesPaneIsOneResetWithRowsMadeWhenRead()
    {
        Store({List(QStringLiteral("A"), {Windows("s", "a1"), Windows("s", "a2"), Windows("s", "a3")}),
               List(QStringLiteral("B"), {Windows("s", "b1")})});
        MainViewModel &main = Make();
        QAbstractListModel *pane = main.DatabaseModel();
        QSignalSpy resets(pane, &QAbstractListModel::modelReset);
        QSignalSpy inserted(pane, &QAbstractListModel::rowsInserted);
        QSignalSpy counts(&main, &MainViewModel::databaseCountChanged);

        main.SetSelected(Item(QStringLiteral("A")));
        QCOMPARE(resets.count(), 1);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(counts.count(), 1);
        QCOMPARE(pane->rowCount(), 3);
        const QModelIndex second = pane->index(1, 0);
        auto *item = qobject_cast<DatabaseItemViewModel *>(
            pane->data(second, pane->roleNames().key(QByteArrayLiteral("item"))).value<QObject *>());
        QVERIFY(item);
        QCOMPARE(item->Name(), QStringLiteral("a2"));
        QCOMPARE(main.Databases()[1], item);

        QPointer<DatabaseItemViewModel> old = item;
        main.SetSelected(Item(QStringLiteral("B")));
        QCOMPARE(resets.count(), 2);
        QCOMPARE(pane->rowCount(), 1);
        QVERIFY(!old.isNull());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(old.isNull());
    }

    void whileARunIsBusy()
    {
        Store({List(QStringLiteral("A"), {Entra("a.database.windows.net", "a1")}),
               List(QStringLiteral("B"), {Windows("s2", "b1")})});
        MainViewModel &main = Make();
        main.SetSelected(Item(QStringLiteral("A")));
        main.SetSelectedDatabase(main.Databases()[0]);
        RunViewModel *screen = main.Current();
        QVERIFY(!main.CanRunCommand());

        QSignalSpy running(&main, &MainViewModel::isRunningChanged);
        Gate gate;
        auto run = StartHeldRun(gate);
        QVERIFY(run);
        QVERIFY(main.IsRunning());
        QVERIFY(running.count() >= 1);
        QVERIFY(!main.CanNewListCommand());
        QVERIFY(!main.CanRenameListCommand());
        QVERIFY(!main.CanRemoveListCommand());
        QVERIFY(!main.CanAddDatabasesCommand());
        QVERIFY(!main.CanRemoveDatabaseCommand());
        QVERIFY(!main.CanOpenProjectCommand());
        QVERIFY(!main.CanRunCommand());
        QVERIFY(main.CanSaveProjectCommand());
        QVERIFY(main.CanToggleAssistant());
        QVERIFY(main.CanStopCommand());

        // Only code changes the selection during a run: the panes follow, the screen stays.
        main.SetSelected(Item(QStringLiteral("B")));
        QCOMPARE(main.Current(), screen);
        QCOMPARE(Names(main.Databases()), (QStringList{QStringLiteral("b1")}));
        main.SetSelected(nullptr);
        QCOMPARE(main.Current(), screen);
        QCOMPARE(main.DatabaseCount(), 0);

        QSignalSpy commands(&main, &MainViewModel::commandsChanged);
        main.StopCommand();
        QVERIFY(run->Wait());
        QVERIFY(!run->Error());
        QVERIFY(!main.IsRunning());
        QVERIFY(commands.count() >= 1);
        QVERIFY(main.CanNewListCommand());
        QVERIFY(main.CanOpenProjectCommand());
        QCOMPARE(screen->MessageText(), QString::fromUtf16(RunViewModel::StoppedText));
    }

    void newList_data()
    {
        QTest::addColumn<std::optional<QString>>("typed");
        QTest::addColumn<QStringList>("stored");
        QTest::newRow("cancelled") << std::optional<QString>() << QStringList{QStringLiteral("Old")};
        QTest::newRow("blanks around") << std::optional<QString>(QStringLiteral("  Sales  "))
                                       << QStringList{QStringLiteral("Old"), QStringLiteral("Sales")};
        QTest::newRow("taken name") << std::optional<QString>(QStringLiteral("OLD")) << QStringList{QStringLiteral("Old")};
    }

    void newList()
    {
        QFETCH(std::optional<QString>, typed);
        QFETCH(QStringList, stored);
        Store({List(QStringLiteral("Old"))});
        MainViewModel &main = Make();
        m_windows->m_name = typed;

        awaitTask(main.NewListCommandAsync());

        QCOMPARE(m_windows->m_nameTitles, QStringList{QStringLiteral("New list")});
        QCOMPARE(m_windows->m_nameTexts, QStringList{QString()});
        QStringList names;
        for (const SavedList &list : m_lists->Lists())
            names.append(list.Name());
        QCOMPARE(names, stored);
        if (stored.size() == 1) {
            QCOMPARE(main.Selected(), nullptr);
            QVERIFY(m_windows->m_pickTitles.isEmpty());
            return;
        }
        QCOMPARE(main.Selected()->Name(), QStringLiteral("Sales"));
        QCOMPARE(main.Current()->Title(), QStringLiteral("Sales"));
        QCOMPARE(m_lists->Lists()[1].Options(), RunOptions());
        // The add-databases window opens at once for the new list.
        QCOMPARE(m_windows->m_pickTitles, QStringList{QStringLiteral("Add databases to Sales")});
    }

    void rename_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("same name with blanks") << QStringLiteral("  Sales  ") << QStringLiteral("Sales");
        QTest::newRow("letter case") << QStringLiteral("sales") << QStringLiteral("sales");
        QTest::newRow("new name") << QStringLiteral(" Shops ") << QStringLiteral("Shops");
    }

    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        Store({List(QStringLiteral("Sales"), {Windows("s", "d")})});
        MainViewModel &main = Make();
        main.SetSelected(Item(QStringLiteral("Sales")));
        RunViewModel *screen = main.Current();
        screen->UseScript(ScriptFile());
        m_windows->m_name = typed;

        awaitTask(main.RenameListCommandAsync());

        QCOMPARE(m_windows->m_nameTitles, QStringList{QStringLiteral("Rename Sales")});
        QCOMPARE(m_windows->m_nameTexts, QStringList{QStringLiteral("Sales")});
        // The list may keep its own name in another letter case.
        QCOMPARE(m_windows->m_validator(QStringLiteral("SALES")), std::nullopt);
        QCOMPARE(m_lists->Lists().size(), 1);
        QCOMPARE(m_lists->Lists()[0].Name(), expected);
        QCOMPARE(main.Selected()->Name(), expected);
        // The run screen stays, with its script, under the new name.
        QCOMPARE(main.Current(), screen);
        QCOMPARE(screen->Title(), expected);
        QVERIFY(screen->HasScript());
    }

    void removeList_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void removeList()
    {
        QFETCH(bool, yes);
        Store({List(QStringLiteral("Sales")), List(QStringLiteral("Other"))});
        MainViewModel &main = Make();
        main.SetSelected(Item(QStringLiteral("Sales")));
        m_dialogs->m_answers.push_back(yes);

        awaitTask(main.RemoveListCommandAsync());

        QCOMPARE(m_dialogs->m_questions.size(), std::size_t(1));
        QCOMPARE(m_dialogs->m_questions[0].Text, QStringLiteral("Remove Sales?"));
        QCOMPARE(m_dialogs->m_questions[0].Detail,
                 QStringLiteral("Its databases stay as they are; only Tarnwell SQL Fanwick's list goes."));
        if (!yes) {
            QCOMPARE(m_lists->Lists().size(), 2);
            QCOMPARE(main.Selected()->Name(), QStringLiteral("Sales"));
            QVERIFY(main.Current());
            return;
        }
        QCOMPARE(Names(main.Lists()), QStringList{QStringLiteral("Other")});
        QCOMPARE(main.Selected(), nullptr);
        QCOMPARE(main.Current(), nullptr);
    }

    void addDatabases_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("message");
        QTest::newRow("one") << 1 << QStringLiteral("Added db0 to Sales.");
        QTest::newRow("several") << 3 << QStringLiteral("Added 3 databases to Sales.");
        // The user's own number format.
        QTest::newRow("German grouping") << 1234 << QStringLiteral("Added 1.234 databases to Sales.");
    }

    void addDatabases()
    {
        QFETCH(int, count);
        QFETCH(QString, message);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Store({List(QStringLiteral("Sales"), {Entra("old.database.windows.net", "kept")})});
        awaitTask(m_account->RefreshAsync());
        MainViewModel &main = Make();
        main.SetSelected(Item(QStringLiteral("Sales")));
        RunViewModel *screen = main.Current();
        for (int index = 0; index < count; ++index)
            m_azure->m_databases.append(
                Azure(QStringLiteral("srv.database.windows.net"), QStringLiteral("db%1").arg(index), QStringLiteral("Sub"),
                      QStringLiteral("rg"), QStringLiteral("S0")));
        m_windows->m_pick = [](PickDatabaseViewModel &model) -> QCoro::Task<void> {
            model.SetIsAzure(true);
            co_await model.ListAsync({});
            model.TickAll();
            co_await model.PickAsync({});
        };

        awaitTask(main.AddDatabasesCommandAsync());
        QLocale::setDefault(QLocale::c());

        QCOMPARE(m_windows->m_pickTitles, QStringList{QStringLiteral("Add databases to Sales")});
        QCOMPARE(main.MessageText(), message);
        QCOMPARE(m_lists->Lists()[0].Databases().size(), std::size_t(count + 1));
        QCOMPARE(main.DatabaseCount(), count + 1);
        QCOMPARE(main.Databases()[0]->Name(), QStringLiteral("kept"));
        // Same list, same screen, now with the new databases.
        QCOMPARE(main.Current(), screen);
        QCOMPARE(screen->List().Databases().size(), std::size_t(count + 1));
        QCOMPARE(main.Selected()->Description(),
                 Tarnwell::Fanwick::RunReport::Count(count + 1, QStringLiteral("database"), QStringLiteral("databases")));
    }

    void addDatabasesCancelledChangesNothing()
    {
        Store({List(QStringLiteral("Sales"))});
        MainViewModel &main = Make();
        main.SetSelected(Item(QStringLiteral("Sales")));
        awaitTask(main.AddDatabasesCommandAsync());
        QCOMPARE(m_windows->m_pickTitles.size(), 1);
        QVERIFY(!main.HasMessage());
        QCOMPARE(m_lists->Lists()[0].Databases().size(), std::size_t(0));
    }

    void removeDatabaseGoesByServerAndName()
    {
        Store({List(QStringLiteral("Sales"), {Windows("Srv", "Db"), Windows("other", "Db"), Windows("Srv", "Keep")})});
        MainViewModel &main = Make();
        main.SetSelected(Item(QStringLiteral("Sales")));
        // The pane's item may name it in other letter case and with blanks, under another sign-in.
        main.SetSelectedDatabase(new DatabaseItemViewModel(Login(" srv ", "DB ", QStringLiteral("sa")), &main));
        QVERIFY(main.CanRemoveDatabaseCommand());

        main.RemoveDatabaseCommand();

        QCOMPARE(Names(main.Databases()), (QStringList{QStringLiteral("Db"), QStringLiteral("Keep")}));
        QCOMPARE(main.Databases()[0]->Target().Server(), QStringLiteral("other"));
        QCOMPARE(m_lists->Lists()[0].Databases().size(), std::size_t(2));
        QVERIFY(!main.HasMessage());
    }

    void forgetPasswordCanRunOnlyForSqlLogins()
    {
        Store({List(QStringLiteral("Sales"), {Windows("s", "win"), Login("s", "blank", QStringLiteral("  ")),
                                               Login("s", "login", QStringLiteral("sa"))})});
        MainViewModel &main = Make();
        main.SetSelected(Item(QStringLiteral("Sales")));
        QSignalSpy commands(&main, &MainViewModel::commandsChanged);

        main.SetSelectedDatabase(main.Databases()[0]);
        QVERIFY(!main.IsSqlLogin());
        QVERIFY(!main.CanForgetPasswordCommand());

        main.SetSelectedDatabase(main.Databases()[1]);
        QVERIFY(main.IsSqlLogin());
        QVERIFY(commands.count() >= 2);
        awaitTask(main.ForgetPasswordCommandAsync());
        QVERIFY(!main.HasMessage());
        QCOMPARE(m_store->m_removedOn.load(), nullptr);
    }

    void forgetPasswordLeavesTheUiThread()
    {
        Store({List(QStringLiteral("Sales"), {Login(" Srv ", "db", QStringLiteral(" Sa "))})});
        m_store->Put(SqlPasswords::Key(QStringLiteral("srv"), QStringLiteral("sa")), QStringLiteral("secret"));
        MainViewModel &main = Make();
        main.SetSelected(Item(QStringLiteral("Sales")));
        main.SetSelectedDatabase(main.Databases()[0]);

        awaitTask(main.ForgetPasswordCommandAsync());

        QVERIFY(!m_store->Has(SqlPasswords::Key(QStringLiteral("srv"), QStringLiteral("sa"))));
        QVERIFY(m_store->m_removedOn.load() != nullptr);
        QVERIFY(m_store->m_removedOn.load() != QThread::currentThread());
        // User name and server as the target holds them.
        QCOMPARE(main.MessageText(), QStringLiteral("Forgot the password for  Sa  on  Srv . Tarnwell asks next time."));
        QVERIFY(!main.HasError());
    }

    void forgetPasswordFailureGoesToTheErrorLine()
    {
        Store({List(QStringLiteral("Sales"), {Login("srv", "db", QStringLiteral("sa"))})});
        MainViewModel &main = Make();
        main.SetSelected(Item(QStringLiteral("Sales")));
        main.SetSelectedDatabase(main.Databases()[0]);
        m_store->m_failRemove = true;

        awaitTask(main.ForgetPasswordCommandAsync());

        QVERIFY(main.ErrorText().startsWith(QStringLiteral("Could not forget the password: ")));
        QVERIFY(main.ErrorText().size() > QStringLiteral("Could not forget the password: ").size());
        QVERIFY(!main.HasMessage());
        QVERIFY(main.CanForgetPasswordCommand());
    }

    void openProjectReplacesTheListOfTheSameName()
    {
        const QString script = ScriptFile();
        const QString path = m_dir->filePath(QStringLiteral("p.fanwick.json"));
        awaitTask(FanwickProject::SaveAsync(
            path, DatabaseList(QStringLiteral("SALES"), SharedList<SqlTarget>({Windows("s", "new")})), script,
            RunOptions().WithAtATime(7).WithMaxRows(50), {}));
        Store({List(QStringLiteral("Sales"), {Windows("s", "old")}), List(QStringLiteral("Other"))});
        MainViewModel &main = Make();
        m_windows->m_project = path;

        awaitTask(main.OpenProjectCommandAsync());

        QVERIFY2(!main.HasError(), qPrintable(main.ErrorText()));
        QCOMPARE(m_dialogs->m_questions.size(), std::size_t(0));
        QCOMPARE(Names(main.Lists()), (QStringList{QStringLiteral("Other"), QStringLiteral("SALES")}));
        QCOMPARE(main.Selected()->Name(), QStringLiteral("SALES"));
        QCOMPARE(Names(main.Databases()), QStringList{QStringLiteral("new")});
        QCOMPARE(main.Selected()->List().Options().MaxRows(), 50);
        QCOMPARE(main.Current()->ScriptPath(), QFileInfo(script).absoluteFilePath());
    }

    void openProjectProblems_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("part");
        QTest::newRow("bad JSON") << QByteArray("{\n  \"name\": \"x\",\n  oops\n}") << QStringLiteral("line 3");
        QTest::newRow("missing script")
            << QByteArray("{\"name\": \"x\", \"databases\": [{\"server\": \"s\", \"database\": \"d\"}], "
                          "\"script\": \"/nowhere/at/all.sql\"}")
            << QStringLiteral("all.sql");
        QTest::newRow("missing file") << QByteArray() << QStringLiteral("not found");
    }

    void openProjectProblems()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, part);
        const QString path = m_dir->filePath(QStringLiteral("bad.fanwick.json"));
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        Store({List(QStringLiteral("Sales"))});
        MainViewModel &main = Make();
        m_windows->m_project = path;

        awaitTask(main.OpenProjectCommandAsync());

        QVERIFY2(main.ErrorText().contains(path), qPrintable(main.ErrorText()));
        QVERIFY2(main.ErrorText().contains(part), qPrintable(main.ErrorText()));
        QCOMPARE(Names(main.Lists()), QStringList{QStringLiteral("Sales")});
        QCOMPARE(main.Selected(), nullptr);
    }

    void saveProjectSuggestsASafeName()
    {
        Store({List(QStringLiteral("a/b:c"), {Windows("s", "d")})});
        MainViewModel &main = Make();
        main.SetSelected(Item(QStringLiteral("a/b:c")));
        awaitTask(main.SaveProjectCommandAsync());
        QCOMPARE(m_windows->m_suggested, QStringList{QStringLiteral("a_b_c.fanwick.json")});
        QCOMPARE(MainViewModel::SafeName(QStringLiteral("x\\y*z?\"<>|")), QStringLiteral("x_y_z_____"));
    }

    void saveProjectAsksBeforeReplacing_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void saveProjectAsksBeforeReplacing()
    {
        QFETCH(bool, yes);
        const QString existing = m_dir->filePath(QStringLiteral("night.fanwick.json"));
        {
            QFile file(existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        Store({List(QStringLiteral("Nightly"), {Windows("s", "d")})});
        MainViewModel &main = Make();
        main.SetSelected(Item(QStringLiteral("Nightly")));
        m_windows->m_saveProject = m_dir->filePath(QStringLiteral("night"));
        m_dialogs->m_answers.push_back(yes);

        awaitTask(main.SaveProjectCommandAsync());

        QCOMPARE(m_dialogs->m_questions.size(), std::size_t(1));
        QCOMPARE(m_dialogs->m_questions[0].Text, QStringLiteral("Replace night.fanwick.json?"));
        QCOMPARE(m_dialogs->m_questions[0].Detail,
                 QStringLiteral("A project file with that name is already there. Replacing it loses what it held."));
        QFile file(existing);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        if (!yes) {
            QCOMPARE(content, QByteArray("old"));
            QVERIFY(!main.HasMessage());
            return;
        }
        QVERIFY(content.contains("Nightly"));
        QCOMPARE(main.MessageText(), QStringLiteral("Saved the list to ") + existing + QStringLiteral("."));
    }

    void savedListWithoutOptionsSavesAsAProject()
    {
        // A lists file written without the two options the screen does not show.
        QFile file(ListsPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"lists\": [{\"name\": \"Old\", \"databases\": [{\"server\": \"s\", \"database\": \"d\", "
                   "\"signIn\": \"windows\"}], \"options\": {\"stopOnFirstError\": true}}]}");
        file.close();
        MainViewModel &main = Make();
        main.SetSelected(Item(QStringLiteral("Old")));
        const QString path = m_dir->filePath(QStringLiteral("old.fanwick.json"));
        m_windows->m_saveProject = path;

        awaitTask(main.SaveProjectCommandAsync());

        QVERIFY2(!main.HasError(), qPrintable(main.ErrorText()));
        QCOMPARE(main.MessageText(), QStringLiteral("Saved the list to ") + path + QStringLiteral("."));
        const FanwickProject project = awaitTask(FanwickProject::LoadAsync(path, {}));
        QCOMPARE(project.Options(), RunOptions().WithStopOnFirstError(true));
    }

    void savingTheListsFails()
    {
        Store({List(QStringLiteral("Sales"), {Windows("s", "d")})});
        MainViewModel &main = Make();
        main.SetSelected(Item(QStringLiteral("Sales")));
        main.SetSelectedDatabase(main.Databases()[0]);
        // The file's place taken by a folder: the next write fails.
        QVERIFY(QFile::remove(ListsPath()));
        QVERIFY(QDir().mkdir(ListsPath()));

        main.RemoveDatabaseCommand();

        QVERIFY2(main.ErrorText().startsWith(QStringLiteral("Could not save the lists: ")), qPrintable(main.ErrorText()));
        QCOMPARE(main.DatabaseCount(), 1);
        QVERIFY(main.CanRemoveDatabaseCommand());
        QVERIFY(main.CanNewListCommand());
    }

    void runScreenListChangesReachThePane()
    {
        Store({List(QStringLiteral("Sales"), {Windows("s", "d")})});
        MainViewModel &main = Make();
        main.SetSelected(Item(QStringLiteral("Sales")));
        ListItemViewModel *item = main.Selected();
        const QString script = ScriptFile();

        main.Current()->UseScript(script);

        QCOMPARE(item->List().Script(), script);
        QCOMPARE(m_lists->Lists()[0].Script(), script);
    }

    void assistantContext_data()
    {
        QTest::addColumn<std::vector<SqlTarget>>("targets");
        QTest::addColumn<std::optional<QString>>("platform");
        QTest::addColumn<std::optional<QString>>("server");
        QTest::addColumn<std::optional<QString>>("database");
        const std::optional<QString> none;
        QTest::newRow("Azure, two names for one server")
            << std::vector<SqlTarget>{Entra("a.database.windows.net", "d1"), Entra("A.DATABASE.WINDOWS.NET", "d2"),
                                      Entra("b.database.windows.net", "d3")}
            << std::optional<QString>(QStringLiteral("Azure SQL")) << none << none;
        QTest::newRow("with an on-premises server")
            << std::vector<SqlTarget>{Entra("a.database.windows.net", "d1"), Entra("b.database.windows.net", "d3"),
                                      Windows("onprem", "d4")}
            << std::optional<QString>(QStringLiteral("SQL Server")) << none << none;
        QTest::newRow("one database") << std::vector<SqlTarget>{Windows("onprem", "d4")}
                                      << std::optional<QString>(QStringLiteral("SQL Server"))
                                      << std::optional<QString>(QStringLiteral("onprem"))
                                      << std::optional<QString>(QStringLiteral("d4"));
        QTest::newRow("one server") << std::vector<SqlTarget>{Windows("onprem", "d4"), Windows("ONPREM", "d5")}
                                    << std::optional<QString>(QStringLiteral("SQL Server"))
                                    << std::optional<QString>(QStringLiteral("onprem")) << none;
        QTest::newRow("empty list") << std::vector<SqlTarget>{} << none << none << none;
    }

    void assistantContext()
    {
        QFETCH(std::vector<SqlTarget>, targets);
        QFETCH(std::optional<QString>, platform);
        QFETCH(std::optional<QString>, server);
        QFETCH(std::optional<QString>, database);
        Store({List(QStringLiteral("Sales"), targets)});
        awaitTask(m_account->RefreshAsync());
        const RunViewModel *seen = nullptr;
        MainViewModel &main = Make([&seen](MainViewModel &, FanwickServices &) {
            AssistantTools tools;
            tools.DatabasesText = [&seen](const RunViewModel &screen) {
                seen = &screen;
                return std::optional<QString>(QStringLiteral("targets"));
            };
            tools.ScriptLine = [](const RunViewModel &) { return std::optional<QString>(QStringLiteral("line")); };
            tools.ScriptText = [](const RunViewModel &) { return std::optional<QString>(); };
            tools.ResultLines = [](const RunViewModel &) { return std::optional<QString>(QStringLiteral("out")); };
            return tools;
        });

        const auto before = main.AssistantContext();
        QCOMPARE(before.Tool, QStringLiteral("Tarnwell SQL Fanwick"));
        QCOMPARE(before.Dialect, QStringLiteral("T-SQL"));
        QCOMPARE(before.SignedInAs, QStringLiteral("ada@example.com"));
        QCOMPARE(before.Platform, std::nullopt);
        QCOMPARE(before.Target, std::nullopt);
        QCOMPARE(seen, nullptr);

        main.SetSelected(Item(QStringLiteral("Sales")));
        const auto context = main.AssistantContext();
        QCOMPARE(context.Tool, QStringLiteral("Tarnwell SQL Fanwick"));
        QCOMPARE(context.SignedInAs, QStringLiteral("ada@example.com"));
        QCOMPARE(context.Platform, platform);
        QCOMPARE(context.Server, server);
        QCOMPARE(context.Database, database);
        QCOMPARE(context.Target, QStringLiteral("targets"));
        QCOMPARE(context.Selection, QStringLiteral("line"));
        QCOMPARE(context.Objects, std::nullopt);
        QCOMPARE(context.Output, QStringLiteral("out"));
        QCOMPARE(context.Differences, std::nullopt);
        QCOMPARE(context.Statistics, std::nullopt);
        QCOMPARE(context.Rules, std::nullopt);
        QCOMPARE(seen, main.Current());
    }

    void startRefreshesTheAccountAndSoDoesASettingsChange()
    {
        MainViewModel &main = Make();
        QVERIFY(!m_account->IsSignedIn());
        awaitTask(main.StartAsync());
        QVERIFY(m_account->IsSignedIn());
        QCOMPARE(m_account->UserName(), QStringLiteral("ada@example.com"));
        const int asked = m_signIn->accountCalls;

        m_signIn->account.reset();
        Tarnwell::Desktop::Settings::DesktopSettings changed = m_settings->Current();
        changed.TenantId = QStringLiteral("tenant-2");
        m_settings->Save(changed);
        QVERIFY(QTest::qWaitFor([&] { return !m_account->IsSignedIn(); }, 5000));
        QVERIFY(m_signIn->accountCalls > asked);
        QVERIFY(!m_account->HasError());
    }

    void toggleAssistantAndMessage()
    {
        MainViewModel &main = Make();
        QSignalSpy shown(&main, &MainViewModel::showAssistantChanged);
        main.toggleAssistantCommand();
        QVERIFY(main.ShowAssistant());
        main.ToggleAssistantCommand();
        QVERIFY(!main.ShowAssistant());
        QCOMPARE(shown.count(), 2);

        main.SetMessageText(QStringLiteral("Stop the run first."));
        QCOMPARE(main.Message(), QStringLiteral("Stop the run first."));
        main.SetMessageText(QString());
        QVERIFY(!main.HasMessage());

        std::unique_ptr<Tarnwell::Desktop::ViewModels::SettingsViewModel> settings(main.CreateSettings());
        QVERIFY(settings);
    }
};

TARNWELL_TEST_MAIN(MainViewModelTest)
#include "MainViewModelTest.moc"
